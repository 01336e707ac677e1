velmora_add_test(NAME tst_login_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_login_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_login_e2e velmora-standin morvek)
velmora_add_test(NAME tst_alarm_command_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm_command_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_alarm_command_e2e velmora-standin)
velmora_add_test(NAME tst_mainwindow_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_mainwindow_e2e velmora-standin morvek)
velmora_add_test(NAME tst_records_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_records_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_records_e2e velmora-standin)
# The whole product, step by step (pictures of each step with VELMORA_SCREENSHOT_DIR).
velmora_add_test(NAME tst_tour_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tour_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_tour_e2e velmora-standin)
velmora_add_test(NAME tst_mapkinds_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mapkinds_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_mapkinds_e2e velmora-standin)
target_compile_definitions(tst_mapkinds_e2e PRIVATE SAMPLE_GEOSET="${SAMPLE_GEOSET_DIR}/sample.gst")
# What a session leaves behind: a deleted vehicle, a switch of user.
velmora_add_test(NAME tst_session_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_session_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_session_e2e velmora-standin)
# Terminal commands follow the user's right codes, in the client and in the service.
velmora_add_test(NAME tst_commandrights_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandrights_e2e.cpp
  LIBS vapp Qt6::Network Qt6::Sql)
add_dependencies(tst_commandrights_e2e velmora-standin)
# Ending a login session with a save still waiting: a switch of user, quitting.
velmora_add_test(NAME tst_sessionend_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionend_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_sessionend_e2e velmora-standin)
