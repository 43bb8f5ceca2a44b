tarnwick_add_test(tst_widgets SOURCES tst_widgets.cpp LIBS tarnwick_ui)
# The test checks that the configured site address reaches the program.
target_compile_definitions(tst_widgets PRIVATE TARNWICK_WEB_BASE="${TARNWICK_WEB_BASE}")
