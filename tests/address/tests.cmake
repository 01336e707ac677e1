velmora_add_test(NAME tst_address
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_address.cpp
  LIBS vapp)
velmora_add_test(NAME tst_address_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_address_standin.cpp
  LIBS vapp Qt6::Network)
if(TARGET tst_address_standin)
  add_dependencies(tst_address_standin velmora-standin)
endif()
