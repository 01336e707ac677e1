velmora_add_test(NAME tst_updater SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updater.cpp LIBS Qt6::Network)
target_compile_definitions(tst_updater PRIVATE UPDATER="$<TARGET_FILE:velmora-update>")
add_dependencies(tst_updater velmora-update)
# The state an update leaves in the program folder, as a client start and a
# login read it.
velmora_add_test(NAME tst_updatestate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updatestate.cpp LIBS vcommon)
