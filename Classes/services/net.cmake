# Network channels to the game servers, their worker thread and the event list.
cc_library(net_channels
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NetChannel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetClient.cpp
  LIBS platform_engine platform_os Threads::Threads)
