# bench_alarmhistory: the alarm window against the stand-in with the large
#   history (30 days of 1,000 vehicles, seeded once into a cached file):
#   from the click to a filled, sorted list of about 100,000 rows, the time
#   after the reply arrived, the longest event-loop stall while it is read,
#   the memory per row, and the CSV export of the rows.
#   Run: bench_alarmhistory [database file]   (default /tmp/velmora-bench-history.sqlite)
add_executable(bench_alarmhistory ${CMAKE_CURRENT_LIST_DIR}/bench_alarmhistory.cpp)
target_link_libraries(bench_alarmhistory PRIVATE vrecords)
target_include_directories(bench_alarmhistory PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_alarmhistory PRIVATE VELMORA_STANDIN_PATH="$<TARGET_FILE:velmora-standin>")
add_dependencies(bench_alarmhistory velmora-standin)
