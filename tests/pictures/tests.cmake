# Picture capture window, picture list, picture page and picture query.
velmora_add_test(NAME tst_pictures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pictures.cpp
  LIBS vapp)

# Photographs ordered from the client against the stand-in, and found again by period.
velmora_add_test(NAME tst_pictures_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pictures_e2e.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_pictures_e2e velmora-standin)
