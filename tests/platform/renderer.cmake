# Drawing on the real window: sprites, labels, shapes, shaders, render textures, clipping.
cc_test(test_engine_renderer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_renderer.cpp
  LIBS platform_renderer platform_capture z
  DISPLAY)
# Assets of every kind that cannot be loaded, and the one line each gives on standard error.
cc_test(test_asset_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_asset_messages.cpp
  LIBS platform_renderer platform_audio platform_spine platform_scenefile platform_sax platform_studio
  DISPLAY)
