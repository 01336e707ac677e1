# The quick-search combo box.
velmora_add_test(NAME tst_quicksearch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quicksearch.cpp LIBS vwidgets)
