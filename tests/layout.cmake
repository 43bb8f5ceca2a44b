# The main window's layout, clock, background, keep-alive, help and About box
# on the offscreen platform.
tarnwick_add_test(tst_layout SOURCES tst_layout.cpp LIBS tarnwick_showfixture FIXTURES media)

# The real program in a virtual X server, on the demo show: screenshots of the
# main window, the cue editor and the About box. The program moves the master
# output as it loads a cue, so it gets the private sound server and keeps the
# null sink to itself meanwhile.
add_test(NAME screens
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_screens/screens.sh
                 $<TARGET_FILE:tarnwick> ${CMAKE_BINARY_DIR}/demo ${CMAKE_BINARY_DIR}/screens)
set_tests_properties(screens PROPERTIES
    FIXTURES_REQUIRED pulse
    RESOURCE_LOCK tarnwick_null
    TIMEOUT 120
    ENVIRONMENT "PULSE_SERVER=unix:${TARNWICK_PULSE_DIR}/native;HOME=${TARNWICK_PULSE_DIR}/home;XDG_RUNTIME_DIR=${TARNWICK_PULSE_DIR};LC_ALL=C.UTF-8")
