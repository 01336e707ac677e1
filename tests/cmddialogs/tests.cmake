velmora_add_test(NAME tst_cmddialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cmddialogs.cpp
  LIBS vshell)
