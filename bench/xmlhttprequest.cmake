pkg_check_modules(CC_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
# A plain C keep-alive server (and its TLS twin) as a program of its own, so the benchmark's CPU
# time is the client's.
pkg_check_modules(CC_BENCH_XHR_SSL REQUIRED IMPORTED_TARGET openssl)
add_executable(xhr_bench_server ${CMAKE_CURRENT_LIST_DIR}/xhr_bench_server.c)
set_target_properties(xhr_bench_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(xhr_bench_server PRIVATE PkgConfig::CC_BENCH_XHR_SSL cc_warnings)
cc_bench(xmlhttprequest_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xmlhttprequest_bench.cpp
  LIBS xmlhttprequest_manual scripthost PkgConfig::CC_BENCH_CURL)
add_dependencies(xmlhttprequest_bench xhr_bench_server busy_core)
target_compile_definitions(xmlhttprequest_bench PRIVATE CC_XHR_BENCH_SERVER="$<TARGET_FILE:xhr_bench_server>"
  CC_BENCH_BUSY_CORE="$<TARGET_FILE:busy_core>")
