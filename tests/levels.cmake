tarnwick_add_test(tst_levels SOURCES tst_levels.cpp LIBS tarnwick_levels)

# The volume tests move the shared null sink; tests of other modules that
# read or move it take the same lock so that runs in parallel do not mix.
tarnwick_add_test(tst_audio SOURCES tst_audio.cpp LIBS tarnwick_levels FIXTURES pulse)
set_tests_properties(tst_audio PROPERTIES RESOURCE_LOCK tarnwick_null)
# The same checks with every write through ALSA's plugin, as on a system
# whose control is not the sound server's own.
add_test(NAME tst_audio_alsa COMMAND tst_audio)
get_test_property(tst_audio ENVIRONMENT audio_env)
set_tests_properties(tst_audio_alsa PROPERTIES ENVIRONMENT "${audio_env};TARNWICK_TEST_MIXER=alsa" TIMEOUT 120
                     FIXTURES_REQUIRED pulse RESOURCE_LOCK tarnwick_null)

# Without a sound server and without a card: the environment is set up by the
# program itself (an empty HOME, a server socket that does not exist).
tarnwick_add_test(tst_audio_nomixer SOURCES tst_audio_nomixer.cpp LIBS tarnwick_levels)

tarnwick_add_test(tst_outputchoice SOURCES tst_outputchoice.cpp LIBS tarnwick_show)
# Adds outputs of its own to the private server and makes one of them the
# default for a while: no other test may play meanwhile.
tarnwick_add_test(tst_outputdevice SOURCES tst_outputdevice.cpp LIBS tarnwick_levels tarnwick_playback FIXTURES media pulse)
set_tests_properties(tst_outputdevice PROPERTIES RESOURCE_LOCK tarnwick_null)
# The same on PipeWire: its PulseAudio service, its session manager's habit
# of moving streams to the default output.
add_test(NAME tst_outputdevice_pipewire COMMAND tst_outputdevice)
set_tests_properties(tst_outputdevice_pipewire PROPERTIES ENVIRONMENT "${TARNWICK_PIPEWIRE_ENV}" TIMEOUT 120
                     FIXTURES_REQUIRED "media;pipewire" RESOURCE_LOCK tarnwick_pipewire)
