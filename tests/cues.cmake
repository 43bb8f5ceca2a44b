tarnwick_add_test(tst_cuerecord SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cuerecord.cpp LIBS tarnwick_cues)
tarnwick_add_test(tst_cuestore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cuestore.cpp LIBS tarnwick_cues)
tarnwick_add_test(tst_cuenames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cuenames.cpp LIBS tarnwick_cues)

# Changes a cue file forever until killed; tst_crashsafety kills it at random moments.
add_executable(cuefile_torture ${CMAKE_CURRENT_LIST_DIR}/cuefile_torture.cpp)
target_link_libraries(cuefile_torture PRIVATE tarnwick_cues)
tarnwick_add_test(tst_crashsafety SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crashsafety.cpp LIBS tarnwick_cues TIMEOUT 120)
target_compile_definitions(tst_crashsafety PRIVATE CUEFILE_TORTURE="$<TARGET_FILE:cuefile_torture>")
add_dependencies(tst_crashsafety cuefile_torture)
