# The wait screen drawn in a real window, and the file-utilities script class the runtime
# registers, used from script.
cc_test(test_wait_screen_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wait_screen_window.cpp
  LIBS devruntime platform_renderer DISPLAY)
cc_test(test_runtime_file_utils SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runtime_file_utils.cpp LIBS devruntime)
cc_test(test_runtime_file_utils_bound SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runtime_file_utils_bound.cpp
  LIBS devruntime core_manual renderer_bindings engine_bindings)
