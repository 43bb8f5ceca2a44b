#!/usr/bin/env bash
# A backup following its main through what a venue's network and a show's
# night do to them, both the built program under one virtual X server, each
# on a private PulseAudio server of its own; keys go to the main only and
# each GO is heard at the backup's null sink.
#  1. The main dies and is started again within FollowTimeout; its first GO
#     has the take number the old run's last one had. It plays on the backup.
#  2. Forged states from the main's own address and port (a raw socket),
#     built from a real state the forger asked the main for: the backup
#     plays on, and the main's next GO plays there.
#  3. The backup lacks cue 3's sound: when the main moves to cue 3 what
#     played stops, no window opens however many states come, and cue 4,
#     which it has, plays with the main.
#  4. The main dies while the forger goes on: the backup still says MAIN
#     LOST within FollowTimeout.
# Spoofing loopback is kept inside a network namespace of this test's own:
# the script runs itself again in one (as root). Where that cannot be had
# the forged parts are skipped, with the reason.
#   follow-network.sh TARNWICK MAKE_E2E_SHOW TESTDATA PULSE_SERVER_SCRIPT FORGE_STATE
# Needs PULSE_SERVER (and HOME with an .asoundrc routing ALSA "default" to
# that server) from the environment, for the main.
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
media=${3:?test media folder}
pulse_script=${4:?pulse-server.sh}
forge=${5:?forger}
. "$(dirname "$0")/xsession.sh"
. "$(dirname "$0")/follow-pair.sh"

if [ -z "${TARNWICK_FOLLOW_NETNS:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        forge_skip="not root: no network namespace of its own and no raw socket"
    elif why=$(unshare -n true 2>&1); then
        TARNWICK_FOLLOW_NETNS=1 exec unshare -n bash "$0" "$@"
    else
        forge_skip="no network namespace of its own (unshare -n: $why)"
    fi
else
    ip link set lo up || { echo "$(basename "$0"): loopback of the network namespace stays down" >&2; exit 1; }
    forge_skip=
fi
[ -n "$forge_skip" ] && echo "Forged states are not sent: $forge_skip."

# Named limits, in seconds.
StartTimeout=20    # program start up to the window showing the show
CommandTimeout=5   # a key on the main taking effect on both sinks
FollowTimeoutMs=6000 # the main's restart must fit in it, with room for a busy machine
LostSlackMs=600    # MAIN LOST may show this much after FollowTimeout (polling, the X server)
StatesSeconds=1.5  # the main playing a cue the backup lacks: several states, each one a chance for a box
RecordSeconds=0.5  # monitor recording used to tell sound from silence
MonitorTimeout=5
SoundRms=0.005     # above: the monitor carries sound

require_tools Xvfb xdotool pactl parec sox ss pulseaudio oscsend
require_sound_server

forge_pid=

start_main() {
    (cd "$work/main" && exec "$work/main/app/tarnwick") >>"$work/main.log" 2>&1 &
    main_pid=$!
}
kill_main() {
    kill -9 "$main_pid"
    wait "$main_pid" 2>/dev/null
    main_pid=
}
main_caption='^Tarnwick - using show\.cue$'
# The backup's own socket towards the main, where forged states are aimed.
follower_link_port() {
    ss -Hunp "dport = :$osc_port" | grep "pid=$follower_pid," |
        awk -v peer=":$osc_port" '{ for (i = 2; i <= NF; i++) if ($i ~ peer "$") { n = split($(i - 1), a, ":"); print a[n]; exit } }'
}
# Visible windows of the backup: its main window alone unless a box opened.
follower_windows() { xdotool search --onlyvisible --pid "$follower_pid" 2>/dev/null | wc -l; }
only_the_follower_window() { [ "$(follower_windows)" -eq 1 ]; }
another_follower_window() { [ "$(follower_windows)" -gt 1 ]; }
following() { caption_matches "$follower_window" "$following_caption"; }
link_port_known() { [ -n "$(follower_link_port)" ]; }
no_window_opens_for() { ! wait_until "$1" another_follower_window; }

# ---------------------------------------------------------------- two machines

start_pair
# The forger, too, where the run started one.
trap 'stop_process "$forge_pid"; stop_pair' EXIT

# The same cue file on both; the backup lacks cue 3's sound.
# prompt|sound|start L|start R|end L|end R|fade tenths|loop
cues=("Door|sounds/tone5s.wav|80|60|0|0|0|0" "Rain|sounds/tone5s.wav|65|45|0|0|0|0"
      "Wind|sounds/wind.wav|50|40|0|0|0|0" "Bell|sounds/tone5s.wav|70|30|0|0|0|0")
for who in main follower; do
    mkdir -p "$work/$who/app" "$work/$who/show/sounds"
    cp "$exe" "$work/$who/app/tarnwick"
    cp "$media/tone5s.wav" "$work/$who/show/sounds/"
    "$make_show" "$work/$who/show/show.cue" "${cues[@]}" || abort "writing the $who's show"
done
cp "$media/tone2s.wav" "$work/main/show/sounds/wind.wav"
write_pair_settings 0
start_pair_display

start_main
wait_until "$StartTimeout" window_exists "$main_caption" || abort "the main's window did not appear"
main_window=$(window_named "$main_caption")
(cd "$work/follower" && PULSE_SERVER=$follower_server HOME=$follower_pulse/home XDG_RUNTIME_DIR=$follower_pulse \
    exec "$work/follower/app/tarnwick") >"$work/follower.log" 2>&1 &
follower_pid=$!
following_caption="^Tarnwick - using show\\.cue - following 127\\.0\\.0\\.1:$osc_port\$"
wait_until "$StartTimeout" window_exists "$following_caption" || abort "the follower's caption never said it follows"
follower_window=$(window_named "$following_caption")
check "the follower has the main's first cue: 80/60" wait_until "$CommandTimeout" volume_is follower 80 60
check "the follower shows one window" only_the_follower_window

# ---------------------------------------------------------------- 1. the main started again

# Take 1 of cue 1 plays on both and is stopped; the desk moves the levels,
# so that the follower shows when it has the restarted main's state.
key_to "$main_window" space
check "take 1 of cue 1 plays on the follower" wait_until "$CommandTimeout" stream_is follower playing
key_to "$main_window" Escape
check "the main's Esc stops the follower" wait_until "$CommandTimeout" stream_is follower idle
oscsend 127.0.0.1 "$osc_port" /tarnwick/levels ii 33 22
check "the desk's levels reach the follower: 33/22" wait_until "$CommandTimeout" volume_is follower 33 22

kill_main
killed=$(now_ms)
start_main
wait_until "$StartTimeout" window_exists "$main_caption" || abort "the restarted main's window did not appear"
main_window=$(window_named "$main_caption")
check "the follower takes the restarted main's cue 1: 80/60" wait_until "$CommandTimeout" volume_is follower 80 60
back_ms=$(($(now_ms) - killed))
check "the main was back ${back_ms} ms after the kill, within FollowTimeout ($FollowTimeoutMs ms)" \
    test "$back_ms" -lt "$FollowTimeoutMs"
check "the follower still follows (\"$(caption_of "$follower_window")\")" following
key_to "$main_window" space
check "the restarted main's first GO plays on the follower" wait_until "$CommandTimeout" stream_is follower playing
check "sound at the follower's sink" monitor_sound follower

# ---------------------------------------------------------------- 2. forged states

link_port=
wait_until "$CommandTimeout" link_port_known && link_port=$(follower_link_port)
if [ -n "$forge_skip" ]; then
    echo "SKIP: forged states while the main lives ($forge_skip)"
elif [ -z "$link_port" ]; then
    fail "the follower's socket towards the main was not found"
else
    "$forge" "$osc_port" "$link_port" 0.3 4 >"$work/forge.out" 2>&1 || fail "forging: $(cat "$work/forge.out")"
    echo "  forger: $(paste -sd ' ' "$work/forge.out")"
    # The desk's next word comes after the forgeries on the follower's
    # socket: once it is taken, so have they been read.
    oscsend 127.0.0.1 "$osc_port" /tarnwick/levels ii 81 61
    check "the main's levels after the forgeries reach the follower: 81/61" \
        wait_until "$CommandTimeout" volume_is follower 81 61
    check "cue 1 still plays on the follower" stream_is follower playing
    check "the follower still follows (\"$(caption_of "$follower_window")\")" following
fi
key_to "$main_window" Down
check "the main's next cue reaches the follower: 65/45" wait_until "$CommandTimeout" volume_is follower 65 45
key_to "$main_window" space
check "the main's GO on cue 2 plays on the follower" wait_until "$CommandTimeout" stream_is follower playing
check "sound at the follower's sink from cue 2" monitor_sound follower

# ---------------------------------------------------------------- 3. a sound the backup lacks

key_to "$main_window" Down
check "the main loads cue 3" wait_until "$CommandTimeout" volume_is main 50 40
check "the follower stops cue 2 when the main moves to cue 3" wait_until "$CommandTimeout" stream_is follower idle
key_to "$main_window" space
check "the main plays cue 3" wait_until "$CommandTimeout" stream_is main playing
check "no window opens on the follower while the main plays cue 3" \
    no_window_opens_for "$StatesSeconds"
check "nothing plays on the follower" stream_is follower idle
check "the follower still follows (\"$(caption_of "$follower_window")\")" following
key_to "$main_window" Down
check "the follower follows the main to cue 4: 70/30" wait_until "$CommandTimeout" volume_is follower 70 30
key_to "$main_window" space
check "the main's GO on cue 4 plays on the follower" wait_until "$CommandTimeout" stream_is follower playing
check "sound at the follower's sink from cue 4" monitor_sound follower
check "the follower shows one window" only_the_follower_window

# ---------------------------------------------------------------- 4. forgeries over a dead main

if [ -n "$forge_skip" ]; then
    echo "SKIP: forged states after the main died ($forge_skip)"
elif [ -n "$link_port" ]; then
    forge_seconds=$(awk -v t="$FollowTimeoutMs" -v s="$LostSlackMs" 'BEGIN { print (t + s) / 1000 + 5 }')
    "$forge" "$osc_port" "$link_port" "$forge_seconds" 4 >"$work/forge.out" 2>&1 &
    forge_pid=$!
    wait_until "$CommandTimeout" grep -q captured "$work/forge.out" || fail "the forger had no state of the main"
    check "the follower follows until the main dies" following
    kill_main
    killed=$(now_ms)
    check_main_lost_since "$killed" " while forged states kept coming"
    if kill -0 "$forge_pid" 2>/dev/null; then pass "the forger was still sending"
    else fail "the forger stopped early: $(paste -sd ' ' "$work/forge.out")"; fi
    check "no forged state changed the follower's levels: 70/30" volume_is follower 70 30
    stop_process "$forge_pid"
    forge_pid=
fi

[ "$failed" -eq 0 ] || show_logs
finish
