# The query window frame and the history windows: addresses, period checks,
# reply readers, export forms (pure tables and offscreen windows), and the
# windows against the stand-in service.
velmora_add_test(NAME tst_queries SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_queries.cpp LIBS vrecords)
velmora_add_test(NAME tst_queries_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_queries_e2e.cpp LIBS vapp Qt6::Sql)
add_dependencies(tst_queries_e2e velmora-standin)
