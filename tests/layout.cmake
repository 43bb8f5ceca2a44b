# The main window's layout, clock, background, keep-alive, help and About box
# on the offscreen platform.
tarnwick_add_test(tst_layout SOURCES tst_layout.cpp LIBS tarnwick_showfixture FIXTURES media)

# The real program in a virtual X server, on the demo show: screenshots of the
# main window, the cue editor and the About box. The program moves the master
# output as it loads a cue, so it gets a private sound server of its own.
add_test(NAME screens
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_screens/screens.sh
                 $<TARGET_FILE:tarnwick> ${CMAKE_BINARY_DIR}/demo ${CMAKE_BINARY_DIR}/screens)
set_tests_properties(screens PROPERTIES
    TIMEOUT 120
    ENVIRONMENT "LC_ALL=C.UTF-8")
tarnwick_own_sound_server(screens)
