#!/usr/bin/env bash
# The show fired from a MIDI desk: the built program under a virtual X server
# on a PipeWire of its own (a private runtime folder and session bus; JACK
# through pipewire-jack, PulseAudio through pipewire-pulse with a null sink).
# A JACK client stands in for the desk: a note plays the loaded cue, MSC STOP
# stops it, MSC GO 2 selects cue 2 and plays it; the sink's levels tell which
# cue is loaded and its monitor whether it sounds. Everything this script
# starts it stops again by its own process ids.
#   midi.sh TARNWICK MAKE_E2E_SHOW TARNWICK_WMCLOSE TESTDATA MIDISEND WORKDIR
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
wmclose=${3:?window closer}
media=${4:?test media folder}
midisend=${5:?MIDI sender}
base=${6:?work folder}
. "$(dirname "$0")/xsession.sh"

# Named limits, in seconds.
ServerTimeout=10   # PipeWire and its PulseAudio side answering
StartTimeout=20    # program start up to the window showing the show
PortTimeout=15     # the program's MIDI input connected to the desk (the desk gives up after 10)
CommandTimeout=5   # a message taking effect on the sink
ExitTimeout=15
RecordSeconds=0.5
MonitorTimeout=5
SoundRms=0.005
SilenceMax=0.001

require_tools Xvfb xdotool pactl parec sox dbus-daemon pipewire wireplumber pipewire-pulse pw-jack

rm -rf "$base"
mkdir -p "$base"
work=$(mktemp -d "$base/run.XXXXXX")
xvfb_pid=
app_pid=
monitor_pid=
dbus_pid=
pipewire_pid=
wireplumber_pid=
pulse_pid=
desk_pid=
cleanup() {
    set +e
    exec 7>&- 2>/dev/null
    stop_process "$desk_pid"
    stop_process "$monitor_pid"
    stop_process "$app_pid"
    stop_process "$xvfb_pid"
    stop_process "$pulse_pid"
    stop_process "$wireplumber_pid"
    stop_process "$pipewire_pid"
    [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- the sound server

# Nothing of the user's session: runtime folder, bus, configuration and
# state all in the work folder.
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
# The output level goes through ALSA's "default", here the PulseAudio side.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"

dbus-daemon --session --fork --print-pid=3 --address="unix:path=$XDG_RUNTIME_DIR/bus" 3>"$work/dbus.pid" \
    >"$work/dbus.log" 2>&1 || abort "dbus-daemon did not start: $(cat "$work/dbus.log")"
dbus_pid=$(head -n 1 "$work/dbus.pid")
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
pipewire >"$work/pipewire.log" 2>&1 &
pipewire_pid=$!
wait_until "$ServerTimeout" test -S "$XDG_RUNTIME_DIR/pipewire-0" || abort "pipewire did not start: $(tail -n 5 "$work/pipewire.log")"
wireplumber >"$work/wireplumber.log" 2>&1 &
wireplumber_pid=$!
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
pulse_pid=$!
wait_until "$ServerTimeout" pactl info || abort "pipewire-pulse did not answer: $(tail -n 5 "$work/pipewire-pulse.log")"
pactl load-module module-null-sink sink_name=tarnwick_null sink_properties=device.description=TarnwickNull >/dev/null \
    || abort "no null sink"
sink_listed() { pactl list short sinks | grep -q tarnwick_null; }
wait_until "$ServerTimeout" sink_listed || abort "the null sink did not appear"
pactl set-default-sink tarnwick_null
default_is_null() { [ "$(pactl get-default-sink)" = tarnwick_null ]; }
wait_until "$ServerTimeout" default_is_null || abort "the null sink did not become the default"

sink_volume() {
    pactl get-sink-volume tarnwick_null | head -n 1 | grep -o '[0-9]*%' | tr -d % | head -n 2 | paste -sd ' '
}
volume_is() { [ "$(sink_volume)" = "$1 $2" ]; }
. "$(dirname "$0")/sink.sh"
# Through pipewire-pulse a stream may name itself after its process rather
# than its client: any stream on the null sink counts.
stream_playing() { pactl list sink-inputs | grep -q '^[[:space:]]*Corked: no'; }
stream_silent() { ! stream_playing; }

# ---------------------------------------------------------------- the desk and the show

mkfifo "$work/desk.in"
pw-jack "$midisend" jack Desk <"$work/desk.in" >"$work/desk.out" 2>"$work/desk.err" &
desk_pid=$!
exec 7>"$work/desk.in"
desk_lines() { wc -l <"$work/desk.out"; }
desk_answered() { [ "$(desk_lines)" -gt "$1" ]; }
# Sends one line to the desk and waits for its answer.
desk() { # line
    local before
    before=$(desk_lines)
    echo "$1" >&7
    wait_until "$PortTimeout" desk_answered "$before" || return 1
    [ "$(tail -n 1 "$work/desk.out")" = ok ]
}

mkdir -p "$work/app" "$work/show/sounds"
cp "$exe" "$work/app/tarnwick"
cp "$media/tone5s.wav" "$work/show/sounds/"
show=$work/show/show.cue
"$make_show" "$show" \
    "Door|sounds/tone5s.wav|80|60|0|0|0|0" \
    "Rain|sounds/tone5s.wav|70|70|0|0|0|0" || abort "writing the show"
cat >"$work/app/tarnwick.ini" <<INI
[Settings]
AutoOpen=1
KeepAlive=0
[CueFile]
Last=$show
[MIDI]
Input=desk
Go=60
MscDevice=0
INI

start_xvfb "$work" 1280x1024x24 || abort "Xvfb did not start: $(cat "$work/xvfb.log")"
start_monitor || abort "recording the sink's monitor: $(cat "$work/parec.log")"
pactl set-sink-volume tarnwick_null 30%
(cd "$work" && exec pw-jack "$work/app/tarnwick") >"$work/app.log" 2>&1 &
app_pid=$!
wait_until "$StartTimeout" window_exists '^Tarnwick - using show\.cue$' || abort "the window naming the show did not appear"
check "the first cue is loaded: levels 80/60 on the sink" wait_until "$CommandTimeout" volume_is 80 60
check "the program connects its MIDI input to the desk" desk "wait Tarnwick"

desk "90 3C 64" || fail "the desk could not send the note"
check "the note plays the loaded cue" wait_until "$CommandTimeout" stream_playing
check "the sink's monitor carries the cue" monitor_sound
check "cue 1 is the one playing: levels 80/60" volume_is 80 60

desk "F0 7F 7F 02 10 02 F7" || fail "the desk could not send MSC STOP"
check "MSC STOP stops it" wait_until "$CommandTimeout" stream_silent
check "the monitor is silent after MSC STOP" monitor_silent

desk "F0 7F 00 02 10 01 32 F7" || fail "the desk could not send MSC GO 2"
check "MSC GO 2 loads cue 2: levels 70/70 on the sink" wait_until "$CommandTimeout" volume_is 70 70
check "MSC GO 2 plays it" wait_until "$CommandTimeout" stream_playing
check "the sink's monitor carries cue 2" monitor_sound

# Another device's GO changes nothing.
desk "F0 7F 05 02 10 01 31 F7" || fail "the desk could not send MSC GO 1 to device 5"
desk "sleep 500"
check "a GO for device 5 is not taken: cue 2 still loaded" volume_is 70 70

close_main_window

[ "$failed" -eq 0 ] || { echo "--- desk"; cat "$work/desk.err"; echo "--- program output"; tail -n 40 "$work/app.log"; }
finish
