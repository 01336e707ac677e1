velmora_add_test(NAME tst_vehiclelist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_vehiclelist.cpp
  LIBS vgui)
velmora_add_test(NAME tst_frmmain_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmmain_list.cpp
  LIBS vgui)
