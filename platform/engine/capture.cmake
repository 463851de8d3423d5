# Screenshots of the game window as PNG; its own library so platform_engine needs no libpng.
pkg_check_modules(CC_PNG REQUIRED IMPORTED_TARGET libpng)
cc_library(platform_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture/CaptureScreen.cpp
  LIBS platform_engine PkgConfig::CC_PNG)
