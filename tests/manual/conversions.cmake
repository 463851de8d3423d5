# Conversions of the engine's value types, containers and typed arrays.
cc_test(test_conversions
  SOURCES test_conversions_values.cpp test_conversions_containers.cpp
  LIBS scripthost_conversions engine_bindings)
