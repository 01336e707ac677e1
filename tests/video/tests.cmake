# Video windows over a recording fake control, the record-list and MJPEG
# readers, the AVI writer, and the streaming pane and windows against the
# stand-in's video.
velmora_add_test(NAME tst_video
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_video.cpp
  LIBS vapp)

velmora_add_test(NAME tst_video_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_video_standin.cpp
  LIBS vapp Qt6::Network)
add_dependencies(tst_video_standin velmora-standin)
