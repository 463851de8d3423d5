# The drawing classes from scripts, drawn in a real window.
cc_test(test_renderer_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_renderer_bindings.cpp
  LIBS scripthost core_manual renderer_bindings
  DISPLAY)
