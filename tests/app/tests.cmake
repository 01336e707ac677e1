velmora_add_test(NAME tst_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
  LIBS vapp)
# Where the windows open, what they fit and how they stack, on a display of
# its own under a window manager (Xvfb and openbox): at 1024 × 700, and again
# at 1366 × 768. Also the client's locale.
velmora_add_test(NAME tst_windowplace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplace.cpp
  LIBS vapp xcb)
add_test(NAME tst_windowplace_1366x768 COMMAND tst_windowplace)
get_test_property(tst_windowplace ENVIRONMENT windowplace_env)
set_tests_properties(tst_windowplace_1366x768 PROPERTIES
  ENVIRONMENT "${windowplace_env};VELMORA_TEST_SCREEN=1366x768" TIMEOUT 600)

# Quitting frees the windows with web pages before the pages' profile goes.
velmora_add_test(NAME tst_closedown
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_closedown.cpp
  LIBS vapp)

# Started as root: the web engine starts; an exit() inside the event loop is told.
velmora_add_test(NAME tst_rootstart
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rootstart.cpp
  LIBS vapp)
