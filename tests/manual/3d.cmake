# 3D natives from scripts: asynchronous sprites, terrains, boxes, vertex attributes, cube parameters.
cc_test(test_3d_script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_3d_script.cpp
  LIBS scripthost core_manual engine_bindings 3d_bindings 3d_manual)
