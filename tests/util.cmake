tarnwick_add_test(tst_apputils SOURCES tst_apputils.cpp LIBS tarnwick_util)
tarnwick_add_test(tst_settings SOURCES tst_settings.cpp LIBS tarnwick_util)
