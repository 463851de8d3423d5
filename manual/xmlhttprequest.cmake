# The script class XMLHttpRequest on the engine's HTTP client.
cc_library(xmlhttprequest_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/XMLHTTPRequest.cpp
  LIBS scripthost platform_http)
