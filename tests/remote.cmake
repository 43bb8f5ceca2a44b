# The remote control: its protocol on its own, then the real window over
# loopback sockets.
tarnwick_add_test(tst_oscprotocol SOURCES tst_oscprotocol.cpp LIBS tarnwick_remote)
tarnwick_add_test(tst_remote SOURCES tst_remote.cpp LIBS tarnwick_showfixture FIXTURES media TIMEOUT 180)

# The built program fired over OSC under a virtual X server, heard on the
# null sink of a private sound server of its own.
if(X11_FOUND)
  add_test(NAME e2e_remote
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/remote.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   $<TARGET_FILE:tarnwick_wmclose> ${TARNWICK_TESTDATA})
  set_tests_properties(e2e_remote PROPERTIES
      FIXTURES_REQUIRED media
      TIMEOUT 120
      ENVIRONMENT "LC_ALL=C.UTF-8")
  tarnwick_own_sound_server(e2e_remote)
endif()

# A backup machine following the main one: two copies of the built program
# under one virtual X server, the main on a private sound server of the test's
# own and the follower on a second one the script starts.
if(X11_FOUND)
  add_test(NAME e2e_follow
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/follow.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   ${TARNWICK_TESTDATA} ${CMAKE_SOURCE_DIR}/scripts/pulse-server.sh)
  set_tests_properties(e2e_follow PROPERTIES
      FIXTURES_REQUIRED media
      TIMEOUT 120
      ENVIRONMENT "LC_ALL=C.UTF-8")
  tarnwick_own_sound_server(e2e_follow)
endif()

# The backup against a main started again, forged states from the main's
# own address (a raw socket, in a network namespace of the test's own when
# it runs as root) and a sound it lacks.
add_executable(tarnwick_forge_state e2e/forgestate.cpp)
target_link_libraries(tarnwick_forge_state PRIVATE tarnwick_remote)
set_target_properties(tarnwick_forge_state PROPERTIES AUTOMOC OFF)
if(X11_FOUND)
  add_test(NAME e2e_follow_network
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/follow-network.sh $<TARGET_FILE:tarnwick> $<TARGET_FILE:make_e2e_show>
                   ${TARNWICK_TESTDATA} ${CMAKE_SOURCE_DIR}/scripts/pulse-server.sh $<TARGET_FILE:tarnwick_forge_state>)
  set_tests_properties(e2e_follow_network PROPERTIES
      FIXTURES_REQUIRED media
      TIMEOUT 120
      ENVIRONMENT "LC_ALL=C.UTF-8")
  tarnwick_own_sound_server(e2e_follow_network)
endif()

# The follower in the real window against a main machine on loopback, and
# its parts on their own.
tarnwick_add_test(tst_follow SOURCES tst_follow.cpp LIBS tarnwick_showfixture FIXTURES media)

# The remote's commands and the backup's follower on the engine alone, with
# no window: the real media device, heard at the null sink.
pkg_check_modules(TEST_PULSE IMPORTED_TARGET libpulse libpulse-simple)
tarnwick_add_test(tst_remotecommands SOURCES tst_remotecommands.cpp LIBS tarnwick_remoteshow PkgConfig::TEST_PULSE
                  FIXTURES media pulse TIMEOUT 180)
target_include_directories(tst_remotecommands PRIVATE ${CMAKE_SOURCE_DIR}/bench)
set_tests_properties(tst_remotecommands PROPERTIES RESOURCE_LOCK tarnwick_null)

# The program put together as at start with no window: the remote, the
# backup link and the lock on the engine alone.
tarnwick_add_test(tst_showprogram SOURCES tst_showprogram.cpp LIBS tarnwick_program FIXTURES media)
