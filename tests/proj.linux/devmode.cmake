# Development mode: the simulator window's menu and commands, and the real client started with
# and without --dev.
cc_test(test_simulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_simulator.cpp LIBS simulator DISPLAY)
cc_test(test_dev_mode SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dev_mode.cpp LIBS devruntime DISPLAY)
add_dependencies(test_dev_mode cardclient)
