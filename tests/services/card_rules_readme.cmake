# The README's card rules, run by the real client in a window of its own.
cc_test(card_rules_readme_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_card_rules_readme.cpp DISPLAY)
add_dependencies(card_rules_readme_tests cardclient)
