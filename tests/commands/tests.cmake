velmora_add_test(NAME tst_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp
  LIBS vcommands)
velmora_add_test(NAME tst_commandwiring
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandwiring.cpp
  LIBS vshell)
