add_executable(bench_media bench_media.cpp)
target_link_libraries(bench_media PRIVATE tarnwick_playback Qt6::Core PkgConfig::MPV)
