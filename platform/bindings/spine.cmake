# The skeleton classes under `sp`.
cc_library(spine_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_spine.cpp
  LIBS scripthost platform_bindings platform_spine spine_conversions)
