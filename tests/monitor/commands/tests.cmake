# Terminal commands, their dialogs and the parameter commands.
velmora_add_test(NAME tst_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp LIBS vcommands)
velmora_add_test(NAME tst_commandwiring SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandwiring.cpp LIBS vshell)
velmora_add_test(NAME tst_cmddialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cmddialogs.cpp LIBS vshell)
velmora_add_test(NAME tst_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_params.cpp LIBS vshell)
