# Script scheduling, life-cycle and input events through the host.
cc_test(test_events
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_events_schedule.cpp ${CMAKE_CURRENT_LIST_DIR}/test_events_input.cpp
  LIBS scripthost core_manual engine_bindings)
cc_test(test_events_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_events_window.cpp
  LIBS scripthost core_manual engine_bindings
  DISPLAY)
