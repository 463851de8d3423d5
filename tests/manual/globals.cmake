# The global script functions of every runtime.
cc_test(test_globals SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_globals_functions.cpp LIBS scripthost)
