# What a shipping game meets after its first evening, through real client processes: client
# globals a script declares, constructors, card counts, messages, errors from many places and the
# wait screen's error line.
cc_test(test_client_pitfalls SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_client_pitfalls.cpp
  LIBS platform_capture devruntime DISPLAY)
add_dependencies(test_client_pitfalls cardclient)
