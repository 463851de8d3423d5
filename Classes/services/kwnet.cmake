# The network script class on top of the network channels.
cc_library(kwnet_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KWnet.cpp
  LIBS net_channels scripthost platform_engine platform_os)
