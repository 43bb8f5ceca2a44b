#!/usr/bin/env bash
# The show fired from outside over OSC, as a lighting desk would: the built
# program under a virtual X server with the private PulseAudio server of the
# test run and its remote control on a loopback port. oscsend selects cue 2
# and plays it; the null sink's streams and monitor tell whether it sounds;
# oscdump, subscribed, records the states the program reports.
#   remote.sh TARNWICK MAKE_E2E_SHOW TARNWICK_WMCLOSE TESTDATA
# Needs PULSE_SERVER (and HOME with an .asoundrc routing ALSA "default" to
# that server) from the environment.
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
wmclose=${3:?window closer}
media=${4:?test media folder}
. "$(dirname "$0")/xsession.sh"

# Named limits, in seconds.
StartTimeout=20    # program start up to the window showing the show
CommandTimeout=5   # a command taking effect on the sink or in the answers
ExitTimeout=15
RecordSeconds=0.5  # monitor recording used to tell sound from silence
MonitorTimeout=5
SoundRms=0.005     # above: the monitor carries sound
SilenceMax=0.001   # below: the monitor is silent

require_tools Xvfb xdotool pactl parec sox oscsend oscdump ss
require_sound_server

work=$(mktemp -d)
xvfb_pid=
app_pid=
monitor_pid=
dump_pid=
cleanup() {
    set +e
    stop_process "$dump_pid"
    stop_process "$monitor_pid"
    stop_process "$app_pid"
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# A UDP port of the loopback address that nobody listens on now.
listening() { [ -n "$(ss -Hlun "sport = :$1")" ]; }
udp_port_free() { ! listening "$1"; }
free_udp_port() {
    local p
    for _ in $(seq 50); do
        p=$((20000 + RANDOM % 40000))
        udp_port_free "$p" && { echo "$p"; return 0; }
    done
    return 1
}

sink_volume() {
    pactl get-sink-volume tarnwick_null | head -n 1 | grep -o '[0-9]*%' | tr -d % | head -n 2 | paste -sd ' '
}
volume_is() { [ "$(sink_volume)" = "$1 $2" ]; }
. "$(dirname "$0")/sink.sh"

# The desk: every command names the listener's port for its answer.
osc() { # address [types values...]
    local address=$1
    shift
    local types=${1:-}
    [ $# -gt 0 ] && shift
    oscsend 127.0.0.1 "$osc_port" "$address" "${types}i" "$@" "$dump_port"
}
# The answers and states oscdump has written, one per line. A reply is never
# bigger than the datagram it answers: a short one leaves the address out.
answered() { # command
    grep -Eq "/tarnwick/reply ss \"($1)?\" \"ok\"" "$work/dump.txt"
}
# The reported states as "cue:state", repeats of the same one dropped.
states_seen() {
    awk '$2 == "/tarnwick/state" { gsub(/"/, "", $6); s = $4 ":" $6; if (s != last) printf "%s ", s; last = s }' "$work/dump.txt"
}
# A subscription that comes while the first cue is still loading is told the
# state as it last was, empty, before the cue's.
states_are() {
    local seen
    seen=$(states_seen)
    [ "${seen#0:empty }" = "$1" ]
}
first_cue_reported() { grep -q '/tarnwick/state issffii[a-z]* 1 "Door" "loaded"' "$work/dump.txt"; }

# ---------------------------------------------------------------- the show

mkdir -p "$work/app" "$work/show/sounds"
cp "$exe" "$work/app/tarnwick"
cp "$media/tone1s.wav" "$media/tone5s.wav" "$work/show/sounds/"
show=$work/show/show.cue
# prompt|sound|start L|start R|end L|end R|fade tenths|loop
"$make_show" "$show" \
    "Door|sounds/tone1s.wav|80|60|0|0|0|0" \
    "Rain|sounds/tone5s.wav|70|70|0|0|0|0" || abort "writing the show"
osc_port=$(free_udp_port) || abort "no free UDP port for the program"
dump_port=$(free_udp_port) || abort "no free UDP port for the listener"
cat >"$work/app/tarnwick.ini" <<INI
[Settings]
AutoOpen=1
AutoAdv=0
KeepAlive=0
[CueFile]
Last=$show
[Remote]
OscPort=$osc_port
INI

start_xvfb "$work" 1280x1024x24 || abort "Xvfb did not start: $(cat "$work/xvfb.log")"
start_monitor || abort "recording the sink's monitor: $(cat "$work/parec.log")"
pactl set-sink-volume tarnwick_null 30%
(cd "$work" && exec "$work/app/tarnwick") >"$work/app.log" 2>&1 &
app_pid=$!
wait_until "$StartTimeout" window_exists '^Tarnwick - using show\.cue$' || abort "the window naming the show did not appear"
check "the first cue is loaded: levels 80/60 on the sink" wait_until "$CommandTimeout" volume_is 80 60
bound_to_loopback() { ss -Hlun "sport = :$1" | grep -q "127\.0\.0\.1:$1"; }
check "the program listens on 127.0.0.1:$osc_port only" wait_until "$CommandTimeout" bound_to_loopback "$osc_port"

oscdump -L "$dump_port" >"$work/dump.txt" 2>"$work/dump.err" &
dump_pid=$!
wait_until "$CommandTimeout" listening "$dump_port" || abort "oscdump did not start: $(cat "$work/dump.err")"

osc /tarnwick/subscribe
check "subscribe is answered ok" wait_until "$CommandTimeout" answered /tarnwick/subscribe
check "the subscriber is told the first cue is loaded" wait_until "$CommandTimeout" first_cue_reported

# Cue 2 selected over the network: its levels reach the sink, nothing plays yet.
osc /tarnwick/select i 2
check "select 2 is answered ok" wait_until "$CommandTimeout" answered /tarnwick/select
check "select 2 loads cue 2: levels 70/70 on the sink" wait_until "$CommandTimeout" volume_is 70 70
check "nothing plays before go" stream_not_playing

# go and stop with a reply port are 24 bytes, too short for any answer.
osc /tarnwick/go
check "go starts a Tarnwick stream on the sink" wait_until "$CommandTimeout" stream_is playing
check "the sink's monitor carries cue 2's sound" monitor_sound

osc /tarnwick/stop
check "stop ends the stream" wait_until "$CommandTimeout" stream_not_playing
check "the monitor is silent after stop" monitor_silent

want="1:loaded 2:loaded 2:playing 2:loaded "
wait_until "$CommandTimeout" states_are "$want"
check "the subscriber saw the states in order: $want(saw: $(states_seen))" states_are "$want"

# A cue that is not there: refused with its reason, and nothing changes.
oscsend 127.0.0.1 "$osc_port" /tarnwick/select ii 9 "$dump_port"
check "select 9 is refused with its reason, cut to the datagram's size" \
    wait_until "$CommandTimeout" grep -q '/tarnwick/reply ss "" "no such"' "$work/dump.txt"
check "the refused select changes nothing: levels stay 70/70" volume_is 70 70
check "the refused select plays nothing" stream_not_playing

close_main_window
check "the remote control left no listener behind" udp_port_free "$osc_port"

[ "$failed" -eq 0 ] || { echo "--- answers and states"; cat "$work/dump.txt"; echo "--- program output"; tail -n 40 "$work/app.log"; }
finish
