# The report renderer: templates, pagination, and reports printed to PDF and
# read back with Qt PDF.
find_package(Qt6 REQUIRED COMPONENTS Pdf)
velmora_add_test(NAME tst_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_report.cpp LIBS vrecords Qt6::Pdf)
