cc_test(hashes_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_hashes.cpp LIBS keys_hashes)
