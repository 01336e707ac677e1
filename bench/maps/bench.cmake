# The main window's map with the real 51 map page, offscreen: 10,000
# vehicles, 2,000 of them moving each second. Reports the time to draw them
# all, the page's own time in its marker updates, the marker updates the
# page applies per second, how many redraw turns left moved vehicles for
# later, the page's backlog, and the event loop's longest stall.
# Run: bench_webmap [seconds]  (BENCH_VEHICLES=n for another fleet size,
# BENCH_GAPS=1 lists the stalls over 50 ms, BENCH_NO_MAP=1 skips the redraws)
add_executable(bench_webmap ${CMAKE_CURRENT_LIST_DIR}/bench_webmap.cpp)
target_link_libraries(bench_webmap PRIVATE vapp)
target_include_directories(bench_webmap PRIVATE ${CMAKE_SOURCE_DIR})
