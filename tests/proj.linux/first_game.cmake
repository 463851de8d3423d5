# The README's first game, run by the real client in a window clicked through the X server and
# read back from it.
pkg_check_modules(CC_FIRST_GAME_X11 REQUIRED IMPORTED_TARGET x11)
cc_test(test_first_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_first_game.cpp LIBS PkgConfig::CC_FIRST_GAME_X11 DISPLAY)
add_dependencies(test_first_game cardclient)
