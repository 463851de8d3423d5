# Engine base layer: reference counting, autorelease pool, containers, values, log, file utilities.
cc_test(test_platform_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_base_ref.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_base_containers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_base_value.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_base_fileutils.cpp
  LIBS platform_engine)
