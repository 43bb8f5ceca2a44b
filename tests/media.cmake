# The refusal tests listen on a local TCP port to prove nothing is fetched.
find_package(Qt6 REQUIRED COMPONENTS Network)
tarnwick_add_test(tst_mediaplayer SOURCES tst_mediaplayer.cpp LIBS tarnwick_playback tarnwick_showmodel Qt6::Network FIXTURES media pulse)
# Qt Network's define does not match the shared precompiled header.
set_target_properties(tst_mediaplayer PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
tarnwick_add_test(tst_cdaudio SOURCES tst_cdaudio.cpp LIBS tarnwick_playback FIXTURES media)
