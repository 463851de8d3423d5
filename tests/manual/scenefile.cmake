# Scene files from scripts: readers, loads, selectors of the callback node, finished animations.
cc_test(test_scenefile_script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_scenefile_script.cpp
  LIBS scripthost core_manual engine_bindings scenefile_bindings scenefile_manual)
