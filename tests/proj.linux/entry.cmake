# Process entry: the single-instance guard with real client processes.
cc_test(test_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_entry.cpp LIBS platform_os DISPLAY)
add_dependencies(test_entry cardclient)
# The card table through real client processes: deals, refusals, constructors, saving.
cc_test(test_client_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_client_table.cpp LIBS platform_os DISPLAY)
add_dependencies(test_client_table cardclient)
