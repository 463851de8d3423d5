# The script host core: engine life cycle, loader and cache, holders, conversions.
cc_test(test_host
  SOURCES test_host_core.cpp test_host_loader.cpp test_host_conversions.cpp
  LIBS scripthost)
