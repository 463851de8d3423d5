# Armatures, timelines, layout actions and animation data from scripts.
cc_test(test_studio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_studio.cpp
  LIBS scripthost core_manual engine_bindings studio_bindings studio_manual platform_studio)
