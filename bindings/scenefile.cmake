# The scene-file reader classes (`cc._Reader`, `cc.BuilderAnimationManager`).
cc_library(scenefile_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_builder.cpp
  LIBS scripthost engine_bindings platform_scenefile)
