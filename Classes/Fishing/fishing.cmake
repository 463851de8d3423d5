# Fishing game: spawn data tables, the sound manager and their script classes.
cc_library(fishing_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/PvFishScript.cpp LIBS platform_engine)
