# The property-list parser from scripts.
cc_test(test_plist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_plist.cpp
  LIBS scripthost core_manual engine_bindings)
