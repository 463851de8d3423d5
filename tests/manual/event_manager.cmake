# cc.eventManager: script listeners on the engine's event dispatcher.
cc_test(test_event_manager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_event_manager.cpp
  LIBS scripthost core_manual engine_bindings)
