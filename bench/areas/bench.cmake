# Area tools under load.
# bench_areasearch: the area search over a live fleet of 50,000 vehicles:
#   the rows inside a rectangle found and listed, per search (rectangles
#   holding about 1%, 10% and 50% of the fleet). Run: bench_areasearch [rounds]
# bench_geofences: 5,000 geofences of a company ("Q022") loaded and drawn on
#   the real 51 map page offscreen: the time from the reply to the page
#   showing them all (painted), and the event loop's longest stall meanwhile
#   (BENCH_GAPS=1 lists the stalls over 50 ms).
#   Run: bench_geofences [count]
add_executable(bench_areasearch ${CMAKE_CURRENT_LIST_DIR}/bench_areasearch.cpp)
target_link_libraries(bench_areasearch PRIVATE vapp)
target_include_directories(bench_areasearch PRIVATE ${CMAKE_SOURCE_DIR})
add_executable(bench_geofences ${CMAKE_CURRENT_LIST_DIR}/bench_geofences.cpp)
target_link_libraries(bench_geofences PRIVATE vapp Qt6::Network)
target_include_directories(bench_geofences PRIVATE ${CMAKE_SOURCE_DIR})
