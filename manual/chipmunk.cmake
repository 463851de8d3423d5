# The physics namespace `cp` over the chipmunk adapter.
cc_library(chipmunk_bindings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_arbiters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_membership.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_reclaim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_setters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_collision.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_held.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_polygons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_functions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_bodies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_shapes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_chipmunk_spaces.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chipmunk/js_bindings_physics_nodes.cpp
  LIBS scripthost platform_physics platform_physics_nodes platform_engine)
