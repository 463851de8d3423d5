# The chipmunk 7 adapter.
cc_test(test_physics_compat
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_physics_compat.cpp
  LIBS platform_physics)
