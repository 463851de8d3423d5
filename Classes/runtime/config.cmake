# Start-up configuration reader (config.json).
cc_library(runtime_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/RuntimeConfig.cpp LIBS platform_engine)
