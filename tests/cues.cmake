tarnwick_add_test(tst_cuerecord SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cuerecord.cpp LIBS tarnwick_cues)
tarnwick_add_test(tst_cuestore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cuestore.cpp LIBS tarnwick_cues)
