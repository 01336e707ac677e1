velmora_add_test(NAME tst_login_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_login_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_login_e2e velmora-standin)
velmora_add_test(NAME tst_alarm_command_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm_command_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_alarm_command_e2e velmora-standin)
velmora_add_test(NAME tst_mainwindow_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_mainwindow_e2e velmora-standin)
velmora_add_test(NAME tst_records_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_records_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_records_e2e velmora-standin)
