# The scene-file reader: node trees, their loaders and timelines from this client's scene files.
cc_library(platform_scenefile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/scenefile/SceneFileReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scenefile/SceneFileAnimationManager.cpp
  LIBS platform_engine)
