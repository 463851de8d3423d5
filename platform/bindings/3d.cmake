# The 3D classes under `jsb`.
cc_library(3d_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_3d.cpp
  LIBS scripthost platform_bindings platform_3d)
