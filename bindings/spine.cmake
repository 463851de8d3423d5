# The skeleton classes under `sp`.
cc_library(spine_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_spine.cpp
  LIBS scripthost engine_bindings platform_spine spine_conversions)
