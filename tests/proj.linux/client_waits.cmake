# What the real client waits for, and how long: TLS authorities that never finish reading, and
# input that arrives while a script holds the engine thread (through the X server).
cc_test(test_client_waits SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_client_waits.cpp DISPLAY)
add_dependencies(test_client_waits cardclient)
