cc_test(test_card_common SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_card_common.cpp LIBS card_common)
cc_test(test_soak_harness SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_soak_harness.cpp LIBS card_common)
