# The vehicle list and company tree; the alarm window and the main window's alarm hooks and options.
velmora_add_test(NAME tst_vehiclelist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_vehiclelist.cpp LIBS vmonitor)
velmora_add_test(NAME tst_alarm SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm.cpp LIBS vshell)
