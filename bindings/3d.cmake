# The 3D classes under `jsb`.
cc_library(3d_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_3d.cpp
  LIBS scripthost engine_bindings platform_3d)
