# The engine's WebSocket and Socket.IO clients on libwebsockets; their own library so
# platform_engine needs no libwebsockets.
pkg_check_modules(CC_LWS REQUIRED IMPORTED_TARGET libwebsockets)
pkg_check_modules(CC_RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
cc_library(platform_websocket
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/network/WebSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network/SocketIO.cpp
  LIBS platform_engine PkgConfig::CC_LWS PkgConfig::CC_RAPIDJSON)
