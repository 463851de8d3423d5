# Per-frame cost of script schedules against native ones.
cc_bench(events_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/events_bench.cpp LIBS scripthost core_manual engine_bindings)
