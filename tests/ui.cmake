tarnwick_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS tarnwick_showfixture FIXTURES media)
tarnwick_add_test(tst_transport SOURCES tst_transport.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 240)
tarnwick_add_test(tst_cueeditor SOURCES tst_cueeditor.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 180)
tarnwick_add_test(tst_sliders SOURCES tst_sliders.cpp LIBS tarnwick_showfixture FIXTURES media)
