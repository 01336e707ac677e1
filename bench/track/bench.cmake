# The history track window with the real 51 map page, offscreen, against the
# stand-in service holding a track of 100,000 points (a week at 6 s): the
# download, the reading and the drawing of the whole route, then playback at
# the smallest interval. Reports the times and the event loop's longest stall.
# Run: bench_track [points] [playback seconds]
add_executable(bench_track ${CMAKE_CURRENT_LIST_DIR}/bench_track.cpp)
target_link_libraries(bench_track PRIVATE vapp Qt6::Sql)
target_include_directories(bench_track PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_track PRIVATE VELMORA_STANDIN_EXE="$<TARGET_FILE:velmora-standin>")
add_dependencies(bench_track velmora-standin)
