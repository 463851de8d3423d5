# Hand-written `ccs` natives: armature callbacks, layout actions from JSON, vertex and easing
# arrays, animation infos and the data objects' fields.
cc_library(studio_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio/jsb_engine2d_studio_manual.cpp
  LIBS scripthost engine_bindings platform_studio)
