# The skeleton runtime's records and the skeleton nodes, read from a small JSON description.
pkg_check_modules(CC_SPINE_RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
cc_library(platform_spine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/spine/spine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spine/SkeletonRenderer.cpp
  LIBS platform_engine PkgConfig::CC_SPINE_RAPIDJSON)
