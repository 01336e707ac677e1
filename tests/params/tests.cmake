velmora_add_test(NAME tst_params
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_params.cpp
  LIBS vshell)
