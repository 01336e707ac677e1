velmora_add_test(NAME tst_des SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_des.cpp LIBS vcommon)
