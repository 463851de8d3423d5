# The engine's local storage on SQLite; its own library so platform_engine needs no SQLite.
pkg_check_modules(CC_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
cc_library(platform_storage SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage/LocalStorage.cpp
  LIBS platform_engine PkgConfig::CC_SQLITE)
