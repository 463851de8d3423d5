# Hand-written `ccs` natives: armature callbacks, layout actions from JSON, vertex and easing
# arrays, animation infos and the data objects' fields.
cc_library(studio_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cocostudio/jsb_cocos2dx_studio_manual.cpp
  LIBS scripthost platform_bindings platform_cocostudio)
