# Log and statistics windows: their addresses, reply readers and cells.
velmora_add_test(NAME tst_statsqueries
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statsqueries.cpp
          ${CMAKE_SOURCE_DIR}/records/stats/statsqueries.cpp
  LIBS vcommon vconnection)

# The stand-in's services for them, asked and read as the windows do.
velmora_add_test(NAME tst_stats_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stats_standin.cpp
          ${CMAKE_SOURCE_DIR}/records/stats/statsqueries.cpp
  LIBS vcommon vconnection Qt6::Network)
add_dependencies(tst_stats_standin velmora-standin)
