# Log and statistics windows: their addresses, reply readers and cells, and
# the windows against the stand-in service.
velmora_add_test(NAME tst_statsqueries SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statsqueries.cpp LIBS vrecords)
velmora_add_test(NAME tst_stats_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stats_e2e.cpp LIBS vapp Qt6::Network Qt6::Sql)
add_dependencies(tst_stats_e2e velmora-standin)
