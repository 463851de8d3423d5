# The application delegate in process: launch order, registration list, background and foreground.
cc_test(test_app_delegate SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_delegate.cpp LIBS appdelegate DISPLAY)
