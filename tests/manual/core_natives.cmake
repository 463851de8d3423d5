# The core registration table and the node, layer, scene, point and matrix natives from scripts.
cc_test(test_core_natives
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_core_registration.cpp ${CMAKE_CURRENT_LIST_DIR}/test_node_natives.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_math_natives.cpp
  LIBS scripthost core_manual engine_bindings renderer_bindings)
# Sprites with their textures need a GL context: a real window.
cc_test(test_core_natives_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_core_natives_window.cpp
  LIBS scripthost core_manual renderer_bindings
  DISPLAY)
