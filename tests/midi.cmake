# MIDI input: the parser on its own, then the controller and its window in
# the real program.
tarnwick_add_test(tst_midiprotocol SOURCES tst_midiprotocol.cpp LIBS tarnwick_midi_protocol)
tarnwick_add_test(tst_midi SOURCES tst_midi.cpp LIBS tarnwick_showfixture FIXTURES media)
