# Start-up configuration: every rule read from a real config.json.
cc_test(test_runtime_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runtime_config.cpp LIBS runtime_config)
