#!/usr/bin/env bash
# Runs a whole show on the real program as an operator would: a copy of the
# executable with its own settings file, a virtual X server, the private
# PulseAudio server of the test run, keys typed through the X server and the
# window closed the way a window manager closes it. Everything is checked
# from outside: window names, the null sink's volume, its streams and what
# its monitor carries, the settings file and the cue file.
#   show.sh TARNWICK MAKE_E2E_SHOW TARNWICK_WMCLOSE TESTDATA
# Needs PULSE_SERVER (and HOME with an .asoundrc routing ALSA "default" to
# that server) from the environment.
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
wmclose=${3:?window closer}
media=${4:?test media folder}
. "$(dirname "$0")/xsession.sh"

# Named limits, in seconds.
StartTimeout=20      # program start up to the window showing the show
LoadTimeout=5        # a cue's levels reaching the sink after it was loaded
PlayTimeout=5        # Space or T taking effect on the sink
FadeLimit=1.5        # a 1-second fade reaching silence after Space
ExitTimeout=15       # the window's close up to the end of the process
RecordSeconds=0.5    # monitor recording used to tell sound from silence
MonitorTimeout=5     # the longest such a recording may take
VolumeTolerance=1    # percent
SoundRms=0.005       # above: the monitor carries sound
SilenceMax=0.001     # below: the monitor is silent

require_tools Xvfb xdotool pactl parec sox
require_sound_server

work=$(mktemp -d)
xvfb_pid=
app_pid=
monitor_pid=
cleanup() {
    set +e
    stop_process "$monitor_pid"
    stop_process "$app_pid"
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT


# The null sink's volume as "left right" in percent.
sink_volume() {
    pactl get-sink-volume tarnwick_null | head -n 1 | grep -o '[0-9]*%' | tr -d % | head -n 2 | paste -sd ' '
}
volume_is() { # left right
    local v l r
    v=$(sink_volume) || return 1
    read -r l r <<<"$v"
    [ -n "$l" ] && [ -n "$r" ] || return 1
    (( (l - $1) * (l - $1) <= VolumeTolerance * VolumeTolerance && (r - $2) * (r - $2) <= VolumeTolerance * VolumeTolerance ))
}

. "$(dirname "$0")/sink.sh"
window_gone() { ! window_exists "$1"; }
# xdotool's --sync waits for the X server to report the change; the timeout
# keeps a change that never comes from holding up the run.
focus_main() { timeout "$PlayTimeout" xdotool windowfocus --sync "$main_window" 2>/dev/null; }
key() { focus_main; xdotool key "$1"; }

# ---------------------------------------------------------------- the show

# The program keeps its settings beside itself and resolves relative sound
# names against the show's folder, so both travel with the folder.
mkdir -p "$work/app" "$work/show/sounds"
cp "$exe" "$work/app/tarnwick"
cp "$(dirname "$exe")/tarnwick.html" "$work/app/" 2>/dev/null
cp "$media/tone1s.wav" "$media/tone2s.wav" "$media/tone5s.wav" "$work/show/sounds/"
show=$work/show/show.cue
# prompt|sound|start L|start R|end L|end R|fade tenths|loop
"$make_show" "$show" \
    "Levels|sounds/tone5s.wav|80|60|0|0|50|0" \
    "Fade out|sounds/tone2s.wav|100|100|0|0|10|0" \
    "Gone|sounds/missing.wav|70|70|0|0|0|0" \
    "Rain loop|sounds/tone1s.wav|50|50|0|0|0|1" || abort "writing the show"
cp "$show" "$work/show.orig"
cat >"$work/app/tarnwick.ini" <<INI
[Settings]
AutoOpen=1
AutoAdv=1
KeepAlive=0
TimerDir=0
[CueFile]
Last=$show
INI

start_xvfb "$work" 1280x1024x24 || abort "Xvfb did not start: $(cat "$work/xvfb.log")"

start_monitor || abort "recording the sink's monitor: $(cat "$work/parec.log")"
# A level the show never uses, so the first cue's levels are seen arriving.
pactl set-sink-volume tarnwick_null 30%
started=$(now_ms)
(cd "$work" && TARNWICK_TIMINGS=1 exec "$work/app/tarnwick") >"$work/app.log" 2>&1 &
app_pid=$!

# 1. Start: the caption names the show, and the first cue's start levels
# reach the output half a second after the window was created.
wait_until "$StartTimeout" window_exists '^Tarnwick - using show\.cue$' || abort "the window naming the show did not appear"
main_window=$(window_named '^Tarnwick - using show\.cue$')
shown_ms=$(($(now_ms) - started))
pass "window caption is \"$(xdotool getwindowname "$main_window")\" (${shown_ms} ms after launch)"
check "first cue's start levels 80/60 reach the sink" wait_until "$LoadTimeout" volume_is 80 60
levels_ms=$(($(now_ms) - started))
echo "  sink at 80/60 ${levels_ms} ms after launch"
check "nothing plays before Space" stream_not_playing

# 2. Space plays: a stream of the program runs and the monitor carries sound.
key space
check "Space starts a Tarnwick stream on the sink" wait_until "$PlayTimeout" stream_is playing
check "the sink's monitor carries sound" monitor_sound
echo "  sink while fading: $(sink_volume)"

# 3. T stops: the stream pauses, the monitor goes quiet, the start levels return.
key t
check "T pauses the stream" wait_until "$PlayTimeout" stream_not_playing
check "T re-applies the start levels 80/60" wait_until "$LoadTimeout" volume_is 80 60
check "the monitor is silent after T" monitor_silent

# 4. Played to its end, the cue's end loads the next one (automatic
# advance): its start levels reach the sink and it waits for Space.
key space
check "Space plays the first cue again" wait_until "$PlayTimeout" stream_is playing
check "the end of the cue loads the next: levels 100/100 on the sink" wait_until $((5 + LoadTimeout)) volume_is 100 100
check "the advanced cue waits for Space" stream_not_playing
check "the monitor is silent before Space" monitor_silent

# 5. The 1-second fade brings the output to silence.
fade_from=$(now_ms)
key space
if wait_until "$FadeLimit" volume_is 0 0; then
    pass "the fade cue brings the sink to 0/0 within $FadeLimit s ($(($(now_ms) - fade_from)) ms)"
else
    fail "the fade cue brings the sink to 0/0 within $FadeLimit s (sink at $(sink_volume))"
fi

# 6. The fade cue's end advances to the cue whose sound is missing: a notice
# in the window says so, nothing plays, and no message box takes the next key.
check "the missing-sound cue's levels 70/70 still reach the sink" wait_until $((2 + LoadTimeout)) volume_is 70 70
check "the missing-sound cue plays nothing" wait_until "$PlayTimeout" stream_not_playing
check "the monitor is silent with the notice up" monitor_silent
check "no message box waits for the operator" window_gone '^Missing Sound File$'

# 7. The looping cue, chosen with the arrow key, plays on past its end; Esc stops it.
key Down
check "Down loads the looping cue: levels 50/50" wait_until "$LoadTimeout" volume_is 50 50
key space
check "Space plays the looping cue" wait_until "$PlayTimeout" stream_is playing
# The sound lasts one second; waiting past its end is the point here.
sleep 1.6
check "the looping cue still plays past its end" stream_is playing
check "the monitor carries the loop" monitor_sound
key Escape
check "Esc stops the loop" wait_until "$PlayTimeout" stream_not_playing
check "the monitor is silent after Esc" monitor_silent

# 8. Closing the window: the process ends, the settings are written (with
# the place and size the window was moved to; there is no window manager, so
# no frame) and the show is untouched.
timeout "$PlayTimeout" xdotool windowmove --sync "$main_window" 300 200 2>/dev/null
timeout "$PlayTimeout" xdotool windowsize --sync "$main_window" 700 600 2>/dev/null
close_from=$(now_ms)
if [ -x "$wmclose" ]; then
    "$wmclose" "$main_window" || fail "sending the close request"
else
    abort "no window closer at $wmclose"
fi
if wait_until "$ExitTimeout" sh -c "! kill -0 $app_pid"; then
    wait "$app_pid"
    rc=$?
    app_pid=
    check "closing the window ends the program with status 0 ($(($(now_ms) - close_from)) ms)" test "$rc" -eq 0
else
    abort "the program did not end within $ExitTimeout s of the close request"
fi

ini=$work/app/tarnwick.ini
# Section and key names match regardless of case; values are trimmed.
ini_value() { # section key
    awk -v sec="$1" -v key="$2" '
        /^[ \t]*\[/ { s = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", s); insec = (tolower(s) == tolower(sec)); next }
        insec && index($0, "=") {
            k = substr($0, 1, index($0, "=") - 1); v = substr($0, index($0, "=") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", v)
            if (tolower(k) == tolower(key)) { print v; exit }
        }' "$ini"
}
while read -r sec key want; do
    got=$(ini_value "$sec" "$key")
    check "settings file: [$sec] $key=$want (found \"$got\")" test "$got" = "$want"
done <<EXPECTED
Settings AutoOpen 1
Settings AutoAdv 1
Settings KeepAlive 0
Settings TimerDir 0
Settings DarkColor 0
Settings ClkStyle 1
Settings Clkcolor 255
Settings Linked 1
Settings Left 300
Settings Top 200
Settings Width 700
Settings Height 600
CueFile Last $show
EXPECTED
check "the cue file is byte for byte as before" cmp -s "$show" "$work/show.orig"
# Nothing went wrong, so nothing but the timing lines asked for is printed.
noise=$(grep -v '^tarnwick-timing' "$work/app.log" | head -n 5)
check "the program printed nothing on the console${noise:+ (printed: $noise)}" test -z "$noise"

echo "--- timings (ms after launch): window ${shown_ms}, first cue's levels ${levels_ms}"
grep '^tarnwick-timing' "$work/app.log" | sed 's/^/  /'
[ "$failed" -eq 0 ] || { echo "--- program output"; tail -n 40 "$work/app.log"; }
finish
