# The record windows against the stand-in service; the card's report read back with Qt PDF.
find_package(Qt6 REQUIRED COMPONENTS Pdf)
velmora_add_test(NAME tst_editors SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editors.cpp LIBS vrecords Qt6::Network)
add_dependencies(tst_editors velmora-standin)
velmora_add_test(NAME tst_admin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin.cpp LIBS vrecords Qt6::Network Qt6::Pdf)
add_dependencies(tst_admin velmora-standin)
