# Map view interface, coordinate offsets and the city list.
velmora_add_test(NAME tst_ntuwgs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ntuwgs.cpp LIBS vmapcore)
velmora_add_test(NAME tst_citylist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_citylist.cpp LIBS vmapcore)
velmora_add_test(NAME tst_frmmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmmap.cpp LIBS vmaps)
velmora_add_test(NAME tst_maproute SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_maproute.cpp LIBS vmapcore)
velmora_add_test(NAME tst_geosetfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_geosetfile.cpp LIBS vmapcore)
velmora_add_test(NAME tst_citypanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_citypanel.cpp LIBS vmaps)

velmora_add_test(NAME tst_mapx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mapx.cpp
  LIBS vapp)
target_compile_definitions(tst_mapx PRIVATE SAMPLE_GEOSET="${SAMPLE_GEOSET_DIR}/sample.gst")
if(TARGET sample_geoset)
  add_dependencies(tst_mapx sample_geoset)
endif()
