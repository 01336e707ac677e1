# Video windows over a recording fake control, the record-list and MJPEG
# readers, the AVI writer, and the streaming pane and windows against the
# stand-in's video.
velmora_add_test(NAME tst_video
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_video.cpp
  LIBS vapp)

velmora_add_test(NAME tst_video_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_video_standin.cpp
  LIBS vapp Qt6::Network Qt6::WebSockets)
add_dependencies(tst_video_standin velmora-standin)

# The voice talk and a live channel's sound through a virtual sound device:
# a PulseAudio server of the test's own with a null sink whose monitor is
# the microphone.
velmora_add_test(NAME tst_video_sound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_video_sound.cpp
  LIBS vapp Qt6::Network Qt6::WebSockets)
add_dependencies(tst_video_sound velmora-standin)
