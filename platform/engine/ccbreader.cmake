# The scene-file reader: node trees, their loaders and timelines from this client's scene files.
cc_library(platform_ccbreader
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ccbreader/CCBReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ccbreader/CCBAnimationManager.cpp
  LIBS platform_engine)
