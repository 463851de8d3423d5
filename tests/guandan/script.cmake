cc_test(guandan_script_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_script_guandan.cpp
  LIBS guandan_bindings kwutil_bindings scripthost)
