# The main window: its list and tree parts, main actions, address lookup,
# area and binding commands, and the map coordination.
velmora_add_test(NAME tst_frmmain_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmmain_list.cpp LIBS vshell)
velmora_add_test(NAME tst_mainactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainactions.cpp LIBS vapp)
velmora_add_test(NAME tst_address SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_address.cpp LIBS vshell)
velmora_add_test(NAME tst_address_standin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_address_standin.cpp LIBS vapp Qt6::Network)
add_dependencies(tst_address_standin velmora-standin)
velmora_add_test(NAME tst_areas SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_areas.cpp LIBS vshell)
velmora_add_test(NAME tst_mapcoord SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mapcoord.cpp LIBS vapp)
