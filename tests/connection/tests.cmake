# The data-server connection, the line dispatcher and the vehicle records.
foreach(t tst_connection_dispatch tst_connection_store tst_connection_socket)
  velmora_add_test(NAME ${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/conntestutil.h
    LIBS vconnection)
endforeach()
