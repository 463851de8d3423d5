cc_test(kwutil_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kwutil_cards.cpp ${CMAKE_CURRENT_LIST_DIR}/test_kwutil_keys.cpp
  LIBS kwutil_bindings guandan_bindings ddz_dealer keys_hashes scripthost)
