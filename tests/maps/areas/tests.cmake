# Area tools: area search, area-alarm and run-limit dialogs, geofences and labels.
velmora_add_test(NAME tst_areatext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_areatext.cpp LIBS vmaps)
velmora_add_test(NAME tst_areawindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_areawindows.cpp LIBS vapp Qt6::Network)
add_dependencies(tst_areawindows velmora-standin)
velmora_add_test(NAME tst_areatools_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_areatools_e2e.cpp LIBS vapp Qt6::Network Qt6::Sql)
add_dependencies(tst_areatools_e2e velmora-standin)
