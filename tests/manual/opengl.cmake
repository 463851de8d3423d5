# The `gl` namespace: registration and the extension table without a window, the OpenGL calls
# on a real window's context.
cc_test(test_opengl_namespace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_opengl_namespace.cpp
  LIBS scripthost opengl_manual)
cc_test(test_opengl_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_opengl_window.cpp
  LIBS scripthost opengl_manual platform_engine
  DISPLAY)
cc_test(test_opengl_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_opengl_node.cpp
  LIBS scripthost opengl_manual engine_bindings renderer_bindings platform_engine chipmunk_bindings
       platform_physics_nodes
  DISPLAY)
