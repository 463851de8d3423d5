# Scene files from scripts: readers, loads, selectors of the callback node, finished animations.
cc_test(test_ccbreader_script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ccbreader_script.cpp
  LIBS scripthost core_manual platform_bindings ccbreader_bindings ccbreader_manual)
