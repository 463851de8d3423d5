# The `ccui` widget classes.
cc_library(ui_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_ui.cpp
  LIBS scripthost platform_bindings platform_ui)
