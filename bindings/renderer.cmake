# The `cc` drawing classes; a program linking this draws with the real sprites and labels.
cc_library(renderer_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_renderer.cpp
  LIBS engine_bindings platform_renderer)
