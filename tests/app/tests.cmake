velmora_add_test(NAME tst_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
  LIBS vapp)
# Where the windows open on a small screen, and the client's locale.
velmora_add_test(NAME tst_windowplace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplace.cpp
  LIBS vapp)

# Quitting frees the windows with web pages before the pages' profile goes.
velmora_add_test(NAME tst_closedown
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_closedown.cpp
  LIBS vapp)

# Started as root: the web engine starts; an exit() inside the event loop is told.
velmora_add_test(NAME tst_rootstart
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rootstart.cpp
  LIBS vapp)
