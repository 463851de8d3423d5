# The stand-in generated core bindings: class registration, the cc classes, log and director.
cc_test(test_bindings
  SOURCES test_bindings_core.cpp
  LIBS scripthost platform_bindings)
