# The network script class through real scripts, with real servers on 127.0.0.1.
cc_test(test_kwnet SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kwnet_script.cpp LIBS kwnet_bindings scripthost)
