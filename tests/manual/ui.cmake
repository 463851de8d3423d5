# Widget listeners from scripts, fired by real clicks and drags in the window.
cc_test(test_ui_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_window.cpp
  LIBS scripthost core_manual engine_bindings ui_bindings ui_manual
  DISPLAY)
# Edit box delegates from scripts, driven by the box's text input.
cc_test(test_ui_editbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_editbox.cpp
  LIBS scripthost core_manual engine_bindings ui_bindings ui_manual)
