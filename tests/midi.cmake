# MIDI input: the parser on its own, then the controller and its window in
# the real program.
tarnwick_add_test(tst_midiprotocol SOURCES tst_midiprotocol.cpp LIBS tarnwick_midi_protocol)
tarnwick_add_test(tst_midi SOURCES tst_midi.cpp LIBS tarnwick_showfixture FIXTURES media)

# The built program fired from a JACK MIDI client on a PipeWire the script
# starts for itself, heard on that PipeWire's null sink.
pkg_check_modules(TEST_RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
add_executable(tarnwick_midisend e2e/midisend.cpp)
target_link_libraries(tarnwick_midisend PRIVATE PkgConfig::TEST_RTMIDI)
set_target_properties(tarnwick_midisend PROPERTIES AUTOMOC OFF)
if(X11_FOUND)
  add_test(NAME e2e_midi
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/midi.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   $<TARGET_FILE:tarnwick_wmclose> ${TARNWICK_TESTDATA} $<TARGET_FILE:tarnwick_midisend>
                   ${CMAKE_BINARY_DIR}/midi-e2e)
  set_tests_properties(e2e_midi PROPERTIES FIXTURES_REQUIRED media TIMEOUT 120 ENVIRONMENT "LC_ALL=C.UTF-8")
endif()
