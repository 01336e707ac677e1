# Vehicle list and company tree with 50,000 rows, views shown offscreen:
# updates absorbed per second, longest event-loop stall, sort time, memory
# per row. Run: QT_QPA_PLATFORM=offscreen bench_vehiclelist
add_executable(bench_vehiclelist ${CMAKE_CURRENT_LIST_DIR}/bench_vehiclelist.cpp)
target_link_libraries(bench_vehiclelist PRIVATE vmonitor)
target_include_directories(bench_vehiclelist PRIVATE ${CMAKE_SOURCE_DIR})
