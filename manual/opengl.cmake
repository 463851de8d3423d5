# The `gl` script namespace: OpenGL through GLEW on the game window's context, and cc.GLNode.
pkg_check_modules(CC_GLEW REQUIRED IMPORTED_TARGET glew)
cc_library(opengl_manual
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/opengl/jsb_opengl_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opengl/jsb_opengl_functions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opengl/GLNode.cpp
  LIBS scripthost platform_engine PkgConfig::CC_GLEW)
