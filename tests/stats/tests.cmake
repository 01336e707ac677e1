# Log and statistics windows: their addresses, reply readers and cells.
velmora_add_test(NAME tst_statsqueries
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statsqueries.cpp
          ${CMAKE_SOURCE_DIR}/records/stats/statsqueries.cpp
  LIBS vcommon vconnection)
