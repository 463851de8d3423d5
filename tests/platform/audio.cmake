# The second audio engine, played into a file through SDL's disk driver.
cc_test(test_platform_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio_engine.cpp LIBS platform_audio)
