# The armature and timeline animation library: data, armatures, timelines, layout actions.
cc_library(platform_studio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/studio/CCArmatureData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/CCArmature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/CCActionTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/CCActionManagerEx.cpp
  LIBS platform_engine)
