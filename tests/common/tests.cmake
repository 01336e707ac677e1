# Settings, DES, GBK and pinyin, file and text helpers, HTTP helpers, query
# and service URLs, the reply reader and the update envelope.
velmora_add_test(NAME tst_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_config.cpp LIBS vcommon)
velmora_add_test(NAME tst_des SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_des.cpp LIBS vcommon)
velmora_add_test(NAME tst_pinyin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pinyin.cpp LIBS vcommon)
velmora_add_test(NAME tst_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_http.cpp LIBS vcommon Qt6::Network Qt6::Widgets)
velmora_add_test(NAME tst_queryreply SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_queryreply.cpp LIBS vcommon)
# The FILE2 archive reader and the archive packer, with two embedded files of
# its own: "POI" and one whose type is not upper case.
velmora_add_test(NAME tst_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_files.cpp LIBS vcommon)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/data/poi.bin PROPERTIES QT_RESOURCE_ALIAS POI)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/data/mixed.bin PROPERTIES QT_RESOURCE_ALIAS MixedCase)
qt_add_resources(tst_files "tst_files_mydb" PREFIX "/MYDB"
  FILES ${CMAKE_CURRENT_LIST_DIR}/data/poi.bin ${CMAKE_CURRENT_LIST_DIR}/data/mixed.bin)
target_compile_definitions(tst_files PRIVATE FILE2PACK="$<TARGET_FILE:file2pack>")
add_dependencies(tst_files file2pack)
