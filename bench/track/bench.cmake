# The history track window with the real 51 map page, offscreen, against the
# stand-in service holding a track of 100,000 points (a week at 6 s): the
# download, the reading and the drawing of the whole route, then playback at
# the smallest interval at a street zoom. Reports the time from the end of the
# download to the frame showing the route, each playback step's delay from its
# tick to the page running it and to the frame showing it, the page's own time
# per step, and the event loop's longest stall in both parts.
# Run: bench_track [points] [playback seconds]  (BENCH_GAPS=1 lists the stalls over 50 ms)
add_executable(bench_track ${CMAKE_CURRENT_LIST_DIR}/bench_track.cpp)
target_link_libraries(bench_track PRIVATE vapp Qt6::Sql)
target_include_directories(bench_track PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_track PRIVATE VELMORA_STANDIN_EXE="$<TARGET_FILE:velmora-standin>")
add_dependencies(bench_track velmora-standin)
