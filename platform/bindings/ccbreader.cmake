# The scene-file reader classes (`cc._Reader`, `cc.BuilderAnimationManager`).
cc_library(ccbreader_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_ccbreader.cpp
  LIBS scripthost platform_bindings platform_ccbreader)
