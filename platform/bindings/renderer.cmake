# The `cc` drawing classes; a program linking this draws with the real sprites and labels.
cc_library(renderer_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_renderer.cpp
  LIBS platform_bindings platform_renderer)
