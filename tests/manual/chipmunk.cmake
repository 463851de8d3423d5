# The physics namespace `cp` through the real host.
cc_test(test_chipmunk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chipmunk.cpp
  LIBS scripthost chipmunk_bindings platform_physics_nodes)
# Every setter of the physics value table against the hostile values, through each interface.
cc_test(test_chipmunk_domains
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chipmunk_domains.cpp
  LIBS scripthost chipmunk_bindings platform_physics_nodes)
