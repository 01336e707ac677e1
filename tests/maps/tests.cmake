# Map view interface, coordinate offsets and the city list.
set(MAPS_DIR ${CMAKE_SOURCE_DIR}/maps)

velmora_add_test(NAME tst_ntuwgs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ntuwgs.cpp ${MAPS_DIR}/ntuwgs.cpp ${MAPS_DIR}/ntuwgs.h
  LIBS vcommon vresources)

velmora_add_test(NAME tst_citylist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_citylist.cpp ${MAPS_DIR}/citylist.cpp ${MAPS_DIR}/citylist.h
  LIBS vcommon vresources)

velmora_add_test(NAME tst_frmmap
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmmap.cpp
  LIBS vgui)

velmora_add_test(NAME tst_maproute
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_maproute.cpp ${MAPS_DIR}/maproute.cpp ${MAPS_DIR}/maproute.h
  LIBS vcommon)

velmora_add_test(NAME tst_citypanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_citypanel.cpp
  LIBS vgui)

velmora_add_test(NAME tst_mapx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mapx.cpp
  LIBS vapp)
target_compile_definitions(tst_mapx PRIVATE SAMPLE_GEOSET="${SAMPLE_GEOSET_DIR}/sample.gst")
if(TARGET sample_geoset)
  add_dependencies(tst_mapx sample_geoset)
endif()
