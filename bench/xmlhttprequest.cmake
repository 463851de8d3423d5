pkg_check_modules(CC_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
cc_bench(xmlhttprequest_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xmlhttprequest_bench.cpp
  LIBS xmlhttprequest_manual scripthost PkgConfig::CC_BENCH_CURL)
# The loopback server of the tests.
target_include_directories(xmlhttprequest_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
