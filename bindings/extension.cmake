# The `cc` extension classes: scroll and table views, controls, asset classes.
cc_library(extension_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_extension.cpp
  LIBS scripthost engine_bindings platform_extension)
