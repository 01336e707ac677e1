# HTTP helpers, query and service URLs, the reply reader and the update envelope.
velmora_add_test(NAME tst_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_http.cpp LIBS vcommon Qt6::Network)
velmora_add_test(NAME tst_queryreply SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_queryreply.cpp LIBS vcommon)
