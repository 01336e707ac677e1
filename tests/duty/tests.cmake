# Duty check: the lines it sends, the online-user reply, the answer window
# and the link-aware text box; and a check sent and answered against the stand-in.
velmora_add_test(NAME tst_duty
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_duty.cpp
  LIBS vapp)

velmora_add_test(NAME tst_duty_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_duty_e2e.cpp
  LIBS vapp Qt6::Network Qt6::Sql)
add_dependencies(tst_duty_e2e velmora-standin)
