velmora_add_test(NAME tst_config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_config.cpp
  LIBS vcommon)
