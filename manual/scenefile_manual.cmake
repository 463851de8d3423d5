# Hand-written scene-file natives: readers, loads and the finished-animation callback.
cc_library(scenefile_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenefile/js_bindings_scenefile.cpp
  LIBS scripthost scenefile_bindings platform_scenefile)
