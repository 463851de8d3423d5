# The simulator window of development mode.
cc_library(simulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimulatorWindow.cpp LIBS devruntime platform_os platform_engine)
cc_library(devapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/DevAppDelegate.cpp LIBS simulator appdelegate devruntime)

# The client executable, at the top of the build folder.
add_executable(cardclient ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(cardclient PRIVATE devapp appdelegate platform_os platform_engine platform_websocket cc_warnings)
