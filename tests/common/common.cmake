cc_test(test_card_common SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_card_common.cpp LIBS card_common)
