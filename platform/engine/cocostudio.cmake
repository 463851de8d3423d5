# The armature and timeline animation library: data, armatures, timelines, layout actions.
cc_library(platform_cocostudio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cocostudio/CCArmatureData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cocostudio/CCArmature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cocostudio/CCActionTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cocostudio/CCActionManagerEx.cpp
  LIBS platform_engine)
