# The main window's map with a real web-map page, offscreen: 50,000
# vehicles, 20,000 of them moving each second (BENCH_KIND=0, 1, 3 or 4 picks
# the engine; BENCH_FLEET=spread spreads them evenly over a province instead
# of around five cities), then stock Leaflet canvas markers at the same
# positions in the same run. Reports the time to draw them all (and, for
# both, from handing the positions over to the first frame on screen that
# shows them all: the "on screen:" line), the page's own time in its marker
# updates, the marker updates the page applies per second, how many redraw turns left moved vehicles for
# later, the page's backlog, the drawing passes and the event loop's longest stall.
# Run: bench_webmap [seconds]  (BENCH_VEHICLES=n for another fleet size,
# BENCH_GAPS=1 lists the stalls over 50 ms, BENCH_NO_MAP=1 skips the redraws, BENCH_NO_STOCK=1 skips stock Leaflet)
add_executable(bench_webmap ${CMAKE_CURRENT_LIST_DIR}/bench_webmap.cpp)
target_link_libraries(bench_webmap PRIVATE vapp)
target_include_directories(bench_webmap PRIVATE ${CMAKE_SOURCE_DIR})

# The MapInfo view's GIS control under the same load: 50,000 symbols, 20,000
# moving each second; the time to the first drawing, the drawing passes and
# the event loop's longest stall. Run: bench_gismap [seconds]
add_executable(bench_gismap ${CMAKE_CURRENT_LIST_DIR}/bench_gismap.cpp)
target_link_libraries(bench_gismap PRIVATE vmaps)
target_include_directories(bench_gismap PRIVATE ${CMAKE_SOURCE_DIR})

# A web map whose page falls behind: the 51 map page made to spend a fixed
# time on every script it is given (BENCH_BURN_MS, 150 by default) while
# 5,000 vehicles (BENCH_VEHICLES) report once a second. Prints, every few
# seconds, what waits for the page in the client (calls, markers, script
# text, a script running) and the memory of the client and of its page
# processes; then, once the load stops, how long the page took to catch up
# and whether every vehicle is drawn at its last position; a probe handed to
# the page as the load stops shows how much work had piled up in the page.
# Run: bench_slowpage [seconds]  (20 by default)
add_executable(bench_slowpage ${CMAKE_CURRENT_LIST_DIR}/bench_slowpage.cpp)
target_link_libraries(bench_slowpage PRIVATE vapp)
target_include_directories(bench_slowpage PRIVATE ${CMAKE_SOURCE_DIR})

# The main window's 51 map over a long steady load: 5,000 vehicles
# (BENCH_VEHICLES) each reporting once a second (BENCH_FLEET=spread spreads
# them over a province), the client's heap, its resident memory, its page
# processes', what waits for the page and the load average printed every
# 30 s (BENCH_SAMPLE_S), then the heap's slope from the second minute on.
# BENCH_PAGE_BUSY_MS=n keeps the page busy n ms at a time between its
# scripts, as painting does on a loaded machine.
# Run: bench_mapsoak [seconds]  (900 by default)
add_executable(bench_mapsoak ${CMAKE_CURRENT_LIST_DIR}/bench_mapsoak.cpp)
target_link_libraries(bench_mapsoak PRIVATE vapp)
target_include_directories(bench_mapsoak PRIVATE ${CMAKE_SOURCE_DIR})
