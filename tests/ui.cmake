tarnwick_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS tarnwick_showfixture FIXTURES media)
tarnwick_add_test(tst_transport SOURCES tst_transport.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 240)
tarnwick_add_test(tst_cueeditor SOURCES tst_cueeditor.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 180)
tarnwick_add_test(tst_sliders SOURCES tst_sliders.cpp LIBS tarnwick_showfixture FIXTURES media)
tarnwick_add_test(tst_devicepreparation SOURCES tst_devicepreparation.cpp LIBS tarnwick_showfixture FIXTURES media)

# The show engine: named regression sequences and thousands of random
# operator sequences on a stand-in device and a hand-turned clock.
add_library(tarnwick_showmodel STATIC support/showmodel.cpp support/manualclock.cpp support/simulateddevice.cpp
            support/devicecases.cpp)
target_include_directories(tarnwick_showmodel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tarnwick_showmodel PUBLIC tarnwick_show tarnwick_remoteshow tarnwick_testsupport)
tarnwick_precompile_qt(tarnwick_showmodel core)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/tarnwick_showmodel_autogen/mocs_compilation.cpp
                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
tarnwick_add_test(tst_showengine SOURCES tst_showengine.cpp LIBS tarnwick_showmodel TIMEOUT 300)
tarnwick_add_test(tst_cuedocument SOURCES tst_cuedocument.cpp LIBS tarnwick_show)
# The same model in real time on the real media device and the private
# sound server's mixer.
tarnwick_add_test(tst_showmodel_real SOURCES tst_showmodel_real.cpp LIBS tarnwick_showmodel FIXTURES media pulse TIMEOUT 300)
set_tests_properties(tst_showmodel_real PROPERTIES RESOURCE_LOCK tarnwick_null)
# Generated operator sequences on the real main window: what it shows of the loaded cue.
tarnwick_add_test(tst_windowmodel SOURCES tst_windowmodel.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 300)
set_tests_properties(tst_windowmodel PROPERTIES RESOURCE_LOCK tarnwick_null)

# Check Show on broken shows with the real media device, and the built
# program's --check; the check and the lock in the windows.
tarnwick_add_test(tst_showcheck SOURCES tst_showcheck.cpp LIBS tarnwick_showfixture FIXTURES media pulse)
target_compile_definitions(tst_showcheck PRIVATE TARNWICK_EXE="$<TARGET_FILE:tarnwick>")
add_dependencies(tst_showcheck tarnwick)
# A preload that makes reads of one file fail, for the check's read errors.
add_library(tarnwick_readfailure MODULE ${CMAKE_CURRENT_SOURCE_DIR}/support/readfailure.cpp)
target_link_libraries(tarnwick_readfailure PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tst_showcheck tarnwick_readfailure)
target_compile_definitions(tst_showcheck PRIVATE TARNWICK_READ_FAILURE="$<TARGET_FILE:tarnwick_readfailure>")
tarnwick_add_test(tst_showcheckwindow SOURCES tst_showcheckwindow.cpp LIBS tarnwick_showfixture FIXTURES media)
tarnwick_add_test(tst_showlock SOURCES tst_showlock.cpp LIBS tarnwick_showfixture FIXTURES media)
# The output menu and the lost-output strip on the private sound server.
tarnwick_add_test(tst_outputwindow SOURCES tst_outputwindow.cpp LIBS tarnwick_showfixture FIXTURES media pulse)
# The show's own output on a machine with no sound server: ALSA's devices,
# a private ALSA configuration whose eight-channel device writes a file.
tarnwick_add_test(tst_outputalsa SOURCES tst_outputalsa.cpp LIBS tarnwick_showfixture FIXTURES media)
# Under the sanitizers: ALSA's own leak (see lsan.supp) is known by the
# function that made it, which only the slow unwinder finds in the library.
set_tests_properties(tst_outputalsa PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
