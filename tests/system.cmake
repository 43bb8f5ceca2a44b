# The whole program from outside, hostile cue files, and a soak run.

# Helpers of the end-to-end show: a cue file writer and a window closer that
# asks the way a window manager does.
add_executable(make_e2e_show e2e/make_show.cpp)
target_link_libraries(make_e2e_show PRIVATE tarnwick_cues Qt6::Core)

find_package(X11)
if(X11_FOUND)
  add_executable(tarnwick_wmclose e2e/wmclose.cpp)
  target_link_libraries(tarnwick_wmclose PRIVATE X11::X11)
endif()

# Hostile sound and picture names, in-process with the real windows. A local
# TCP server proves nothing is fetched. The cues' levels go to the private
# server's null sink rather than to the machine's own output.
find_package(Qt6 REQUIRED COMPONENTS Network)
tarnwick_add_test(tst_hostile SOURCES tst_hostile.cpp LIBS tarnwick_showfixture Qt6::Network FIXTURES media pulse)
set_tests_properties(tst_hostile PROPERTIES RESOURCE_LOCK tarnwick_null)
# QtNetwork's define makes the shared precompiled header unusable here.
set_target_properties(tst_hostile PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)

# A whole show on the built program in a virtual X server, with the private
# sound server of its own, whose null sink it moves and reads.
if(X11_FOUND)
  add_test(NAME e2e_show
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/show.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   $<TARGET_FILE:tarnwick_wmclose> ${TARNWICK_TESTDATA})
  set_tests_properties(e2e_show PROPERTIES
      FIXTURES_REQUIRED media
      TIMEOUT 180
      ENVIRONMENT "LC_ALL=C.UTF-8")
  tarnwick_own_sound_server(e2e_show)
endif()

# The same show on PipeWire as a desktop runs it.
if(X11_FOUND)
  add_test(NAME e2e_show_pipewire
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/show.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   $<TARGET_FILE:tarnwick_wmclose> ${TARNWICK_TESTDATA})
  set_tests_properties(e2e_show_pipewire PROPERTIES
      FIXTURES_REQUIRED "media;pipewire"
      RESOURCE_LOCK tarnwick_pipewire
      TIMEOUT 180
      ENVIRONMENT "PULSE_SERVER=unix:${TARNWICK_PIPEWIRE_DIR}/pulse/native;HOME=${TARNWICK_PIPEWIRE_DIR}/home;XDG_RUNTIME_DIR=${TARNWICK_PIPEWIRE_DIR};LC_ALL=C.UTF-8")
endif()

# Closing the real program at different moments after its start, with both
# processors busy: every close ends it within a second.
if(X11_FOUND)
  add_test(NAME e2e_close
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/close.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   $<TARGET_FILE:tarnwick_wmclose> ${TARNWICK_TESTDATA})
  set_tests_properties(e2e_close PROPERTIES
      FIXTURES_REQUIRED media
      RUN_SERIAL TRUE
      TIMEOUT 240
      ENVIRONMENT "LC_ALL=C.UTF-8")
  tarnwick_own_sound_server(e2e_close)
endif()

# A looping, fading cue left running: memory, user-interface stalls and the
# run timer's period. 60 seconds in the test run; for the long run configure
# with -DTARNWICK_SOAK_SECONDS=600 (or run the program with that variable).
set(TARNWICK_SOAK_SECONDS 60 CACHE STRING "Length of the soak test in seconds")
math(EXPR soak_timeout "${TARNWICK_SOAK_SECONDS} + 120")
# It plays and moves the output on the null sink of a private sound server
# of its own.
tarnwick_add_test(tst_soak SOURCES tst_soak.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT ${soak_timeout})
set_property(TEST tst_soak APPEND PROPERTY ENVIRONMENT "TARNWICK_SOAK_SECONDS=${TARNWICK_SOAK_SECONDS}")
tarnwick_own_sound_server(tst_soak)
# The longest test: a fresh build folder has no times of earlier runs, and
# started last it would leave one of the two test slots empty at the end.
set_tests_properties(tst_soak PROPERTIES COST ${TARNWICK_SOAK_SECONDS})
