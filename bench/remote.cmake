# The remote control: go over OSC beside the Space key, and a flood while a
# cue plays. Needs liblo (for the peer's decoding) and the sound server's
# simple API.
if(BENCH_PULSE_FOUND)
  add_executable(bench_remote ${CMAKE_CURRENT_LIST_DIR}/bench_remote.cpp)
  target_include_directories(bench_remote PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_remote PRIVATE tarnwick_program Qt6::Widgets PkgConfig::BENCH_PULSE)
endif()

# A backup machine following the main one: GO on the main (this process)
# until sound at the follower's sink (the built program on a second sound
# server), beside the main's own.
if(BENCH_PULSE_FOUND)
  add_executable(bench_follow ${CMAKE_CURRENT_LIST_DIR}/bench_follow.cpp)
  target_include_directories(bench_follow PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_follow PRIVATE tarnwick_program Qt6::Widgets PkgConfig::BENCH_PULSE)
endif()

# What the network can make the remote do, without a window: reply bytes per
# byte in, GO under another sender's flood, two servers that allow each other.
if(BENCH_PULSE_FOUND)
  add_executable(bench_remotebounds ${CMAKE_CURRENT_LIST_DIR}/bench_remotebounds.cpp)
  target_include_directories(bench_remotebounds PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_remotebounds PRIVATE tarnwick_remoteshow Qt6::Core PkgConfig::BENCH_PULSE)
endif()

# MIDI: a note's go beside the Space key, and a clock flood while a cue plays
# and under GO.
if(BENCH_PULSE_FOUND)
  add_executable(bench_midi ${CMAKE_CURRENT_LIST_DIR}/bench_midi.cpp)
  target_link_libraries(bench_midi PRIVATE tarnwick_program Qt6::Widgets PkgConfig::BENCH_PULSE)
  target_include_directories(bench_midi PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
