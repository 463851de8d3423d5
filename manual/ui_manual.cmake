# Hand-written `ccui` natives: widget listeners in both calling styles and margins.
cc_library(ui_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/jsb_engine2d_ui_manual.cpp
  LIBS scripthost ui_bindings platform_ui)
