# Web map bridge: the page-call and callback rules, the engines' rules and
# pages, and the 51 map page itself.
velmora_add_test(NAME tst_webmapbridge SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webmapbridge.cpp LIBS vmapcore)
velmora_add_test(NAME tst_enginerules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginerules.cpp LIBS vmapcore)
velmora_add_test(NAME tst_webmapview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webmapview.cpp LIBS vapp)
velmora_add_test(NAME tst_webengines SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webengines.cpp LIBS vapp)
