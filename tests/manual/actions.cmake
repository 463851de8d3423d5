# Actions, easing and CallFunc from scripts on the real frame loop.
cc_test(test_actions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_actions.cpp
  LIBS scripthost core_manual engine_bindings)
