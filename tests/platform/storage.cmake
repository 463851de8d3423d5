# The engine's local storage on SQLite files in temporary folders, with a second process.
cc_test(test_platform_storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_storage_local.cpp
  LIBS platform_storage)
