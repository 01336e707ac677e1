velmora_add_test(NAME tst_areas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_areas.cpp
  LIBS vshell)
