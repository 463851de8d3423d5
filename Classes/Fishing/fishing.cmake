# Fishing game: spawn data tables, the sound manager and their script classes.
cc_library(fishing_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/PvFishScript.cpp LIBS platform_engine)
cc_library(fishing_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/PvSoundManager.cpp LIBS platform_audio)
cc_library(fishing_bindings SOURCES ${CMAKE_CURRENT_LIST_DIR}/jsb_PvFishScript_AUTO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PvSoundManager_AUTO.cpp
  LIBS fishing_data fishing_sound scripthost)
