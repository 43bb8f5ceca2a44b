#!/usr/bin/env bash
# A backup machine following the main one, both the built program under one
# virtual X server, each on a private PulseAudio server of its own (the test
# run's for the main, a second one started here for the follower), as two
# computers beside each other would be. Keys go to the main only; both null
# sinks are checked for the same cue's levels and for sound. Then the main is
# killed while a cue plays: the follower plays on, its caption says MAIN
# LOST within FollowTimeout, and Space on it plays its next cue.
#   follow.sh TARNWICK MAKE_E2E_SHOW TESTDATA PULSE_SERVER_SCRIPT
# Needs PULSE_SERVER (and HOME with an .asoundrc routing ALSA "default" to
# that server) from the environment, for the main.
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
media=${3:?test media folder}
pulse_script=${4:?pulse-server.sh}
. "$(dirname "$0")/xsession.sh"
. "$(dirname "$0")/follow-pair.sh"

# Named limits, in seconds.
StartTimeout=20    # program start up to the window showing the show
CommandTimeout=5   # a key on the main taking effect on both sinks
FollowTimeoutMs=1000
LostSlackMs=600    # MAIN LOST may show this much after FollowTimeout (polling, the X server)
RecordSeconds=0.5  # monitor recording used to tell sound from silence
MonitorTimeout=5
SoundRms=0.005     # above: the monitor carries sound

require_tools Xvfb xdotool pactl parec sox ss pulseaudio
require_sound_server

# ---------------------------------------------------------------- two machines

start_pair

# Each machine has its own copy of the show, as two computers would; the
# cue file is the same, the sounds lie beside each.
# prompt|sound|start L|start R|end L|end R|fade tenths|loop
cues=("Door|sounds/tone1s.wav|80|60|0|0|0|0" "Rain|sounds/tone5s.wav|65|45|0|0|0|0" "Wind|sounds/tone2s.wav|50|40|0|0|0|0")
for who in main follower; do
    mkdir -p "$work/$who/app" "$work/$who/show/sounds"
    cp "$exe" "$work/$who/app/tarnwick"
    cp "$media/tone1s.wav" "$media/tone2s.wav" "$media/tone5s.wav" "$work/$who/show/sounds/"
    "$make_show" "$work/$who/show/show.cue" "${cues[@]}" || abort "writing the $who's show"
done
write_pair_settings 1
start_pair_display

(cd "$work/main" && exec "$work/main/app/tarnwick") >"$work/main.log" 2>&1 &
main_pid=$!
main_caption='^Tarnwick - using show\.cue$'
wait_until "$StartTimeout" window_exists "$main_caption" || abort "the main's window did not appear"
main_window=$(window_named "$main_caption")
(cd "$work/follower" && PULSE_SERVER=$follower_server HOME=$follower_pulse/home XDG_RUNTIME_DIR=$follower_pulse \
    exec "$work/follower/app/tarnwick") >"$work/follower.log" 2>&1 &
follower_pid=$!
following_caption="^Tarnwick - using show\\.cue - following 127\\.0\\.0\\.1:$osc_port\$"
wait_until "$StartTimeout" window_exists "$following_caption" || abort "the follower's caption never said it follows (windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | paste -sd "|"))"
follower_window=$(window_named "$following_caption")
pass "the follower's caption: \"$(caption_of "$follower_window")\""

check "the main's first cue: 80/60 on its sink" wait_until "$CommandTimeout" volume_is main 80 60
check "the follower has the same cue: 80/60 on its own sink" wait_until "$CommandTimeout" volume_is follower 80 60

# The main's operator selects cue 2 and plays it.
key_to "$main_window" Down
check "the main loads cue 2: 65/45" wait_until "$CommandTimeout" volume_is main 65 45
check "the follower loads cue 2: 65/45" wait_until "$CommandTimeout" volume_is follower 65 45
check "nothing plays on the follower before the main's go" stream_is follower idle
key_to "$main_window" space
check "the main plays" wait_until "$CommandTimeout" stream_is main playing
check "the follower plays along" wait_until "$CommandTimeout" stream_is follower playing
check "sound at the main's sink" monitor_sound main
check "sound at the follower's sink" monitor_sound follower

# The main dies in the middle of cue 2.
kill -9 "$main_pid"
wait "$main_pid" 2>/dev/null
main_pid=
killed=$(now_ms)
check "the follower's sound goes on after the main is gone" monitor_sound follower
check_main_lost_since "$killed" " (FollowTimeout $FollowTimeoutMs ms)"
check "cue 2 still plays on the follower" stream_is follower playing

# Alone now: cue 2 ends, automatic advance loads cue 3, Space plays it.
check "the follower advances to cue 3 by itself: 50/40" wait_until 8 volume_is follower 50 40
check "cue 2 has ended on the follower" wait_until "$CommandTimeout" stream_is follower idle
key_to "$follower_window" space
check "Space on the follower plays its next cue" wait_until "$CommandTimeout" stream_is follower playing
check "sound at the follower's sink from cue 3" monitor_sound follower
check "MAIN LOST stays in the caption" caption_matches "$follower_window" "$lost_caption"

[ "$failed" -eq 0 ] || show_logs
finish
