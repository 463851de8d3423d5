# Native-object proxies and the type registry.
cc_test(test_proxies
  SOURCES test_proxies_tables.cpp test_proxies_gc.cpp
  LIBS scripthost engine_bindings)
