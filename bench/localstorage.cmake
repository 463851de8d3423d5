cc_bench(localstorage_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/localstorage_bench.cpp LIBS localstorage_manual scripthost)
