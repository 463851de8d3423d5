# The stand-in for the engine's generated bindings: the class registration helper and the core
# `cc` classes, log and director.
cc_library(engine_bindings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jsb_class_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_binder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_engine2d_menus.cpp
  LIBS scripthost platform_engine platform_renderer platform_sax)
