# The UI widgets: nodes with content sizes that follow touches through the event dispatcher.
cc_library(platform_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/UIWidget.cpp ${CMAKE_CURRENT_LIST_DIR}/ui/UIEditBox.cpp
  LIBS platform_engine)
