# The scene-file reader stand-in: files, loaders, resolvers and timelines.
cc_test(test_engine_scenefile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_scenefile.cpp
  LIBS platform_scenefile)
