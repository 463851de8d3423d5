# The `ccs` armature, timeline and layout-action classes.
cc_library(studio_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_studio.cpp
  LIBS scripthost engine_bindings platform_studio studio_manual)
