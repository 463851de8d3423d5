# Hand-written extension natives: delegates, data sources, control targets, jsb.loadRemoteImg.
cc_library(extension_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/extension/jsb_engine2d_extension_manual.cpp
  LIBS scripthost extension_bindings platform_extension platform_renderer platform_remote_images)
