# The UI widgets: nodes with content sizes that follow touches through the event dispatcher; the
# text inputs draw their text with the drawing library's TrueType labels.
cc_library(platform_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/UIWidget.cpp ${CMAKE_CURRENT_LIST_DIR}/ui/UIEditBox.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui/UIInputText.cpp
  LIBS platform_engine platform_renderer)
