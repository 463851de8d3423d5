# Objects a script drops give their memory back, and signals end the client after a sound: real
# client processes, their memory and their exit read back.
cc_test(test_dropped_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dropped_objects.cpp LIBS platform_os DISPLAY)
add_dependencies(test_dropped_objects cardclient)
cc_test(test_client_signals SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_client_signals.cpp LIBS platform_os DISPLAY)
add_dependencies(test_client_signals cardclient)
