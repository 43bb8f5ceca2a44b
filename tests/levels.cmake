tarnwick_add_test(tst_levels SOURCES tst_levels.cpp LIBS tarnwick_levels)

# The volume tests move the shared null sink; tests of other modules that
# read or move it take the same lock so that runs in parallel do not mix.
tarnwick_add_test(tst_audio SOURCES tst_audio.cpp LIBS tarnwick_levels FIXTURES pulse)
set_tests_properties(tst_audio PROPERTIES RESOURCE_LOCK tarnwick_null)

# Without a sound server and without a card: the environment is set up by the
# program itself (an empty HOME, a server socket that does not exist).
tarnwick_add_test(tst_audio_nomixer SOURCES tst_audio_nomixer.cpp LIBS tarnwick_levels)
