add_executable(bench_readcues ${CMAKE_CURRENT_LIST_DIR}/bench_readcues.cpp)
target_link_libraries(bench_readcues PRIVATE tarnwick_cues Qt6::Widgets)
