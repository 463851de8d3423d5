# Widget listeners from scripts, fired by real clicks and drags in the window.
cc_test(test_ui_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_window.cpp
  LIBS scripthost core_manual engine_bindings ui_bindings ui_manual
  DISPLAY)
# Edit box delegates from scripts, driven by the box's text input.
cc_test(test_ui_editbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_editbox.cpp
  LIBS scripthost core_manual engine_bindings ui_bindings ui_manual)
# Chinese text in every kind of text node, read back from a real window.
cc_test(test_text_fallback_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_fallback_window.cpp
  LIBS scripthost core_manual engine_bindings renderer_bindings ui_bindings ui_manual
  DISPLAY)
