# XMLHttpRequest through the host and the HTTP client against a raw loopback server.
cc_test(test_xmlhttprequest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xhr_script.cpp
  LIBS xmlhttprequest_manual scripthost)
