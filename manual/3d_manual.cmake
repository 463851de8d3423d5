# Hand-written `jsb` 3D natives.
cc_library(3d_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/3d/jsb_engine2d_3d_manual.cpp
  LIBS scripthost 3d_bindings platform_3d)
