# Engine stand-in core: scheduler, event dispatcher, node tree, director, script host interface,
# actions driven by hand, and the lifetimes of nodes, menu items (their font creators are in the
# drawing library) and scroll view containers.
cc_test(test_engine_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_scheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_dispatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_node.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_lifetime.cpp
  LIBS platform_engine platform_extension platform_renderer)
# The real game window under an X server.
cc_test(test_engine_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_window.cpp
  LIBS platform_engine
  DISPLAY)
