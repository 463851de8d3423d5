# `sys.localStorage` through the host, a restart and a second process.
cc_test(test_localstorage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_localstorage_script.cpp
  LIBS localstorage_manual scripthost)
