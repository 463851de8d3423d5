# The second audio engine plays through SDL2_mixer; kept apart so platform_engine needs no SDL.
pkg_check_modules(CC_SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer sdl2)
cc_library(platform_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/AudioEngine.cpp
  LIBS platform_engine PkgConfig::CC_SDL2_MIXER)
