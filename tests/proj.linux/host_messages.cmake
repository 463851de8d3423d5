# What the real client says, and where, when a game goes wrong (a window closed through the X
# server among it).
pkg_check_modules(CC_HOST_MESSAGES_X11 REQUIRED IMPORTED_TARGET x11)
cc_test(test_host_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_messages.cpp
  LIBS PkgConfig::CC_HOST_MESSAGES_X11 devruntime DISPLAY)
add_dependencies(test_host_messages cardclient)
