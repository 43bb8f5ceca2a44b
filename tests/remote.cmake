# The remote control: its protocol on its own, then the real window over
# loopback sockets.
tarnwick_add_test(tst_oscprotocol SOURCES tst_oscprotocol.cpp LIBS tarnwick_remote)
tarnwick_add_test(tst_remote SOURCES tst_remote.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 180)
