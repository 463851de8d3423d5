# The 3D stand-in: model sprites and meshes, asynchronous loads, terrains.
cc_test(test_engine_3d
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_3d.cpp
  LIBS platform_3d)
