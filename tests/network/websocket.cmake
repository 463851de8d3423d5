# WebSocket and SocketIO script classes against Node.js servers (tests/network/servers, installed
# by scripts/setup) and raw servers, all on 127.0.0.1.
cc_test(test_websocket
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_websocket_script.cpp
  LIBS websocket_bindings scripthost)
cc_test(test_socketio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_socketio_script.cpp
  LIBS socketio_bindings websocket_bindings scripthost)
