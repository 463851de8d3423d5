# The `ccs` armature, timeline and layout-action classes.
cc_library(studio_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_studio.cpp
  LIBS scripthost platform_bindings platform_cocostudio studio_manual)
