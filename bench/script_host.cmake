cc_bench(script_host_bench SOURCES script_host_bench.cpp LIBS scripthost)
