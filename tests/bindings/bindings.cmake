# The stand-in generated core bindings: class registration, the cc classes, log and director.
cc_test(test_bindings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_bindings_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_bindings_binder.cpp
  LIBS scripthost engine_bindings)
