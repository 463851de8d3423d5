# The `cc` extension classes: scroll and table views, controls, asset classes.
cc_library(extension_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_cocos2dx_extension.cpp
  LIBS scripthost platform_bindings platform_extension)
