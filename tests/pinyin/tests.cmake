# Pinyin initials and the quick-search combo box. The box is compiled in
# directly so that its test needs only vcommon and Qt Widgets.
velmora_add_test(NAME tst_pinyin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pinyin.cpp LIBS vcommon)
velmora_add_test(NAME tst_quicksearch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quicksearch.cpp
          ${CMAKE_SOURCE_DIR}/monitor/qmzautodropcombobox.cpp
          ${CMAKE_SOURCE_DIR}/monitor/qmzautodropcombobox.h
  LIBS vcommon Qt6::Widgets)
