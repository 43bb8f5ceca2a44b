# The program measured as an operator would judge it; bench/run-benchmarks.sh
# builds and runs these with a private sound server and X display.
pkg_check_modules(BENCH_PULSE IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(BENCH_XCB IMPORTED_TARGET xcb)

add_executable(bench_cueload ${CMAKE_CURRENT_LIST_DIR}/bench_cueload.cpp)
add_executable(bench_showcheck ${CMAKE_CURRENT_LIST_DIR}/bench_showcheck.cpp)
target_link_libraries(bench_showcheck PRIVATE tarnwick_program Qt6::Widgets)
target_include_directories(bench_showcheck PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_cueload PRIVATE tarnwick_program Qt6::Widgets PkgConfig::MPV)
target_include_directories(bench_cueload PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

if(BENCH_PULSE_FOUND)
  add_executable(bench_golatency_sink ${CMAKE_CURRENT_LIST_DIR}/bench_golatency_sink.cpp)
  target_link_libraries(bench_golatency_sink PRIVATE tarnwick_program Qt6::Widgets PkgConfig::MPV PkgConfig::BENCH_PULSE)
  target_include_directories(bench_golatency_sink PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()

if(BENCH_PULSE_FOUND AND BENCH_XCB_FOUND)
  add_executable(bench_process ${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp)
  target_link_libraries(bench_process PRIVATE tarnwick_cues Qt6::Gui PkgConfig::BENCH_PULSE PkgConfig::BENCH_XCB)
endif()

add_executable(bare_qt_window ${CMAKE_CURRENT_LIST_DIR}/bare_qt_window.cpp)
target_link_libraries(bare_qt_window PRIVATE Qt6::Widgets)
