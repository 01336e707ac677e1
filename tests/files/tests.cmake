# File and text helpers, the FILE2 archive reader and the archive packer.
velmora_add_test(NAME tst_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_files.cpp LIBS vcommon)
# Two embedded files of its own: "POI" and one whose type is not upper case.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/data/poi.bin PROPERTIES QT_RESOURCE_ALIAS POI)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/data/mixed.bin PROPERTIES QT_RESOURCE_ALIAS MixedCase)
qt_add_resources(tst_files "tst_files_mydb" PREFIX "/MYDB"
  FILES ${CMAKE_CURRENT_LIST_DIR}/data/poi.bin ${CMAKE_CURRENT_LIST_DIR}/data/mixed.bin)
target_compile_definitions(tst_files PRIVATE FILE2PACK="$<TARGET_FILE:file2pack>")
add_dependencies(tst_files file2pack)
