# The client executable, at the top of the build folder.
add_executable(cardclient ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(cardclient PRIVATE appdelegate platform_os platform_engine cc_warnings)
