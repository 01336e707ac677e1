# The alarm window and the main window's alarm hooks and options.
velmora_add_test(NAME tst_alarm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm.cpp
  LIBS vshell)
