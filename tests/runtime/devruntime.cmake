# Development runtime: upload frames (golden bytes), the upload server over loopback, the console
# channel, the start-up and the wait screen's layout.
cc_test(test_upload_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_frame.cpp LIBS devruntime)
cc_test(test_file_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_file_server.cpp LIBS devruntime)
cc_test(test_console_command SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_command.cpp LIBS devruntime)
cc_test(test_runtime_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runtime_startup.cpp LIBS devruntime engine_bindings)
