pkg_check_modules(CC_BENCH_HASH_DEPS REQUIRED IMPORTED_TARGET libcrypto libxxhash)
cc_bench(hashes_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hashes_bench.cpp LIBS keys_hashes PkgConfig::CC_BENCH_HASH_DEPS)
