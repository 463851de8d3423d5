# Widget listeners from scripts, fired by real clicks and drags in the window.
cc_test(test_ui_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_window.cpp
  LIBS scripthost core_manual platform_bindings ui_bindings ui_manual
  DISPLAY)
