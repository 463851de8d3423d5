# The sample game run by the real client; its frame after the deal read back through the
# engine's screen capture.
pkg_check_modules(CC_SAMPLE_PNG REQUIRED IMPORTED_TARGET libpng)
cc_test(test_sample_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sample_game.cpp LIBS PkgConfig::CC_SAMPLE_PNG DISPLAY)
add_dependencies(test_sample_game cardclient)
