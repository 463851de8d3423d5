# WebSocket and SocketIO script classes against Node.js servers (tests/network/servers, installed
# by scripts/setup) and raw servers, all on 127.0.0.1.
cc_test(test_websocket
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_websocket_script.cpp
  LIBS websocket_bindings scripthost)
cc_test(test_socketio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_socketio_script.cpp
  LIBS socketio_bindings websocket_bindings scripthost)
# The real client ending while wss:// sockets wait for a reply (under a virtual display of its own).
pkg_check_modules(CC_WEBSOCKET_EXIT_X11 REQUIRED IMPORTED_TARGET x11)
cc_test(test_websocket_exit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_websocket_exit.cpp
  LIBS PkgConfig::CC_WEBSOCKET_EXIT_X11 DISPLAY)
add_dependencies(test_websocket_exit cardclient)
# The TLS authorities that XMLHttpRequest and WebSocket share, against loopback TLS servers.
cc_test(test_trust_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trust_store.cpp
  LIBS websocket_bindings xmlhttprequest_manual scripthost)
# The real client beside hosts that never answer: healthy WebSockets and pictures start at once.
cc_test(test_silent_hosts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_silent_hosts.cpp
  DISPLAY)
add_dependencies(test_silent_hosts cardclient)
