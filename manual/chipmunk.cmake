# The physics namespace `cp` over the chipmunk adapter.
cc_library(chipmunk_bindings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_values.cpp
  LIBS scripthost platform_physics platform_engine)
