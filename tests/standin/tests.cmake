# The stand-in service, driven end to end over loopback as a separate process.
velmora_add_test(NAME tst_standin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin.cpp
  LIBS vcommon Qt6::Network Qt6::Sql)
add_dependencies(tst_standin velmora-standin)
# How the stand-in's terminals answer command lines, without the service.
velmora_add_test(NAME tst_terminalanswers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_terminalanswers.cpp
  LIBS vstandin)
# The stand-in's recorded history: derivation, scoped queries, seeding.
velmora_add_test(NAME tst_history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_history.cpp
  LIBS vstandin)
# The service's rules against hand-made requests and lines: users, rights,
# assigned vehicles, sessions and the command table.
velmora_add_test(NAME tst_servicerules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicerules.cpp
  LIBS vcommon Qt6::Network Qt6::Xml)
add_dependencies(tst_servicerules velmora-standin)
# What the service lets through to hand-made requests: pictures, video,
# sound and talk addresses, the test hook, wrong passwords.
velmora_add_test(NAME tst_servicereach SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicereach.cpp
  LIBS vcommon Qt6::Network Qt6::Sql Qt6::WebSockets)
add_dependencies(tst_servicereach velmora-standin)
