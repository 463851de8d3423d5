# Objects of the game's own classes handed to engine natives: every native finds its native with
# the type known.
cc_test(test_proxies_types
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_proxies_types.cpp
  LIBS scripthost core_manual engine_bindings fishing_bindings)
