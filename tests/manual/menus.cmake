# Menus and menu items from scripts; a real click in the window activates an item.
cc_test(test_menus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menus.cpp
  LIBS scripthost core_manual engine_bindings)
cc_test(test_menus_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menus_window.cpp
  LIBS scripthost core_manual engine_bindings
  DISPLAY)
