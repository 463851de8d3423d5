cc_test(utility_download_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_utility_download.cpp
  LIBS kwutil_bindings guandan_bindings platform_http scripthost)
cc_test(utility_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_utility_window.cpp
  LIBS kwutil_bindings guandan_bindings scripthost platform_capture
  DISPLAY)
