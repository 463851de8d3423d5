# The `ccui` widget classes.
cc_library(ui_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_ui.cpp
  LIBS scripthost engine_bindings platform_ui)
