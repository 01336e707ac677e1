# The quick-search combo box.
velmora_add_test(NAME tst_quicksearch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quicksearch.cpp LIBS vwidgets)
# What the prompts show, where they open, and modal windows above windows kept on top.
velmora_add_test(NAME tst_prompts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_prompts.cpp LIBS vwidgets)
