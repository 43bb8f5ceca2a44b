tarnwick_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS tarnwick_showfixture FIXTURES media)
tarnwick_add_test(tst_transport SOURCES tst_transport.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 240)
