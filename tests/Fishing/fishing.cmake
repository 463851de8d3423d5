# Fishing game tests: data tables, sound, script classes.
cc_test(fishing_data_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fishing_data.cpp LIBS fishing_data)
cc_test(fishing_sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fishing_sound.cpp LIBS fishing_sound)
cc_test(fishing_bindings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fishing_bindings.cpp LIBS fishing_bindings)
