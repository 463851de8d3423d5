# Card byte, deck table, list helpers and the random seam shared by the card games.
cc_library(card_common SOURCES ${CMAKE_CURRENT_LIST_DIR}/Random.cpp)
