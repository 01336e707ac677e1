# History track: the track file reader, playback, the query and the window.
velmora_add_test(NAME tst_track SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_track.cpp LIBS vmaps)
velmora_add_test(NAME tst_track_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_track_e2e.cpp LIBS vapp Qt6::Network)
add_dependencies(tst_track_e2e velmora-standin)
