# `sys.localStorage` on the engine's SQLite store.
cc_library(localstorage_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/localstorage/js_bindings_system_functions.cpp
  LIBS scripthost platform_storage)
