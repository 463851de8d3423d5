# Extension controls from scripts: table views, scroll views, control targets, asset classes.
cc_test(test_extension_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_extension_controls.cpp
  LIBS scripthost core_manual engine_bindings extension_bindings extension_manual)
# Drags, clicks and pinches on extension views, remote images from a loopback server, and texture
# loads beside WebSocket connections that wait on a silent host.
cc_test(test_extension_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_extension_window.cpp
  LIBS scripthost core_manual engine_bindings renderer_bindings extension_bindings extension_manual
    websocket_bindings
  DISPLAY)
