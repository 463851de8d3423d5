# The physics namespace `cp` through the real host.
cc_test(test_chipmunk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chipmunk.cpp
  LIBS scripthost chipmunk_bindings platform_physics_nodes)
# Every setter of the physics value table against the hostile values, through each interface.
cc_test(test_chipmunk_domains
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chipmunk_domains.cpp
  LIBS scripthost chipmunk_bindings platform_physics_nodes)

# Randomized physics operation sequences, each run in a child process of the program.
cc_test(test_chipmunk_sequences
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chipmunk_sequences.cpp
  LIBS scripthost engine_bindings chipmunk_bindings platform_physics_nodes)
