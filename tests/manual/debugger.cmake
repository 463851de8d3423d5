# The script debugger: loopback client, debugger script, nested loop, restart.
cc_test(test_debugger SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_debugger_relay.cpp LIBS scripthost)
