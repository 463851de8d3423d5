# The engine's HTTP client on libcurl; its own library so platform_engine needs no curl.
# TLS connections share one store of authorities (platform_trust, with the WebSocket client), made
# with OpenSSL (libcurl's own TLS library).
pkg_check_modules(CC_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(CC_HTTP_OPENSSL REQUIRED IMPORTED_TARGET openssl)
cc_library(platform_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/HttpClient.cpp
  LIBS platform_engine platform_trust PkgConfig::CC_CURL PkgConfig::CC_HTTP_OPENSSL)
# Pictures from web servers into the texture cache, through the HTTP client and the worker pool.
cc_library(platform_remote_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/RemoteImages.cpp
  LIBS platform_engine platform_http platform_renderer platform_host_shares platform_names)
