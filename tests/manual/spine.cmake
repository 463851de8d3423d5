# The `sp` classes and their hand-written natives from scripts, on skeleton nodes in a running
# scene whose tracks advance with the scheduler.
cc_test(test_spine_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_spine_bindings.cpp
  LIBS scripthost core_manual engine_bindings spine_bindings spine_manual)
