# The script classes WebSocket and SocketIO (manual/network/) over the engine's clients.
cc_library(websocket_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/jsb_websocket.cpp
  LIBS scripthost platform_websocket platform_engine)
cc_library(socketio_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/jsb_socketio.cpp
  LIBS scripthost platform_websocket platform_engine)
