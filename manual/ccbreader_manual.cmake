# Hand-written scene-file natives: readers, loads and the finished-animation callback.
cc_library(ccbreader_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ccbreader/js_bindings_ccbreader.cpp
  LIBS scripthost ccbreader_bindings platform_ccbreader)
