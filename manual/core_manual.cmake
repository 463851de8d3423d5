# Hand-written core natives on top of the core `cc` classes (scheduling, life cycle, touch
# delegates, listeners, node and point math natives) and their one registration table. Apart
# from the host so the host does not depend on the bindings.
cc_library(core_manual
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_core_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_node_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_math_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_actions_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_menu_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_plist_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_assets_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/jsb_render_manual.cpp
  LIBS scripthost engine_bindings platform_engine platform_renderer)
