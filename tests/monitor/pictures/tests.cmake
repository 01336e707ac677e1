# Picture capture window, picture list, picture page and picture query;
# photographs ordered against the stand-in and found again by period.
velmora_add_test(NAME tst_pictures SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pictures.cpp LIBS vapp)
velmora_add_test(NAME tst_pictures_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pictures_e2e.cpp LIBS vapp Qt6::Network)
add_dependencies(tst_pictures_e2e velmora-standin)
# Duty check: the lines it sends, the online-user reply, the answer window
# and the link-aware text box; and a check sent and answered against the stand-in.
velmora_add_test(NAME tst_duty SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_duty.cpp LIBS vpictures)
velmora_add_test(NAME tst_duty_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_duty_e2e.cpp LIBS vapp Qt6::Network Qt6::Sql)
add_dependencies(tst_duty_e2e velmora-standin)
