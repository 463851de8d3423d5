# Every JSON reader that scripts reach, with deeply nested input.
cc_test(test_json_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_readers.cpp
  LIBS scripthost core_manual engine_bindings studio_bindings studio_manual platform_studio scenefile_bindings
       scenefile_manual spine_bindings spine_manual)
