# The armature and timeline animation library: data, armatures, timelines, layout actions.
cc_library(platform_studio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/studio/ArmatureData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/Armature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/ActionTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio/ActionManagerEx.cpp
  LIBS platform_engine)
