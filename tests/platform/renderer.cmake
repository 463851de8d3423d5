# Drawing on the real window: sprites, labels, shapes, shaders, render textures, clipping.
cc_test(test_engine_renderer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_renderer.cpp
  LIBS platform_renderer platform_capture z
  DISPLAY)
