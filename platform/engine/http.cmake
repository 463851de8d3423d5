# The engine's HTTP client on libcurl; its own library so platform_engine needs no curl.
pkg_check_modules(CC_CURL REQUIRED IMPORTED_TARGET libcurl)
cc_library(platform_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/HttpClient.cpp LIBS platform_engine PkgConfig::CC_CURL)
