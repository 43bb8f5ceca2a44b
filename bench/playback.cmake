add_executable(bench_ticks bench_ticks.cpp)
target_link_libraries(bench_ticks PRIVATE tarnwick_playback Qt6::Core)
