# Drawing. The render queue, matrix stacks, shader programs and GL state live in the engine
# library itself (the director renders every frame); textures, sprites, labels and the other
# drawing nodes are their own library, which brings libpng, FreeType, fontconfig (the fonts that
# draw what a label's font lacks) and expat.
pkg_check_modules(CC_GLEW REQUIRED IMPORTED_TARGET glew)
target_sources(platform_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/renderer/GLStateCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer/GLProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer/GLProgramState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer/Renderer.cpp)
target_link_libraries(platform_engine PUBLIC PkgConfig::CC_GLEW)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/renderer/Sprite.cpp)
pkg_check_modules(CC_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CC_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(CC_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
file(GLOB platform_renderer_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/renderer/*.cpp)
list(FILTER platform_renderer_sources EXCLUDE REGEX "/(GLStateCache|GLProgram|GLProgramState|Renderer)\\.cpp$")
cc_library(platform_renderer SOURCES ${platform_renderer_sources}
  LIBS platform_engine platform_capture PkgConfig::CC_PNG PkgConfig::CC_FREETYPE PkgConfig::CC_EXPAT
  PkgConfig::CC_FONTCONFIG)
endif()
