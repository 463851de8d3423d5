# The engine's WebSocket and Socket.IO clients (TLS through OpenSSL); their own library so
# platform_engine needs no TLS.
pkg_check_modules(CC_OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(CC_CARES REQUIRED IMPORTED_TARGET libcares)
pkg_check_modules(CC_RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
# The one store of TLS authorities that the HTTP and WebSocket clients share.
cc_library(platform_trust SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/TrustStore.cpp LIBS platform_engine PkgConfig::CC_OPENSSL)
# The line in which each network host holds at most its share of the requests (remote images,
# WebSocket connects).
cc_library(platform_host_shares SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/HostShares.cpp LIBS platform_engine)
# Name lookups with c-ares, driven in slices by their owner (WebSocket connects, remote pictures).
cc_library(platform_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/network/NameResolver.cpp LIBS platform_engine PkgConfig::CC_CARES)
cc_library(platform_websocket
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/network/WebSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network/WebSocketConnector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network/WebSocketFrames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network/WebSocketService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network/SocketIO.cpp
  LIBS platform_engine platform_trust platform_host_shares platform_names PkgConfig::CC_OPENSSL PkgConfig::CC_RAPIDJSON)
