velmora_add_test(NAME tst_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp
  LIBS vshell)
