# Sourced by the scripts that drive the real program from outside: the count
# of their checks, polling with a deadline and a virtual X server of their own.

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Seconds, possibly fractional, to whole milliseconds.
to_ms() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }'; }

# Polls a command every 50 ms until it succeeds or the time is up.
wait_until() { # seconds command...
    local deadline=$(($(now_ms) + $(to_ms "$1")))
    shift
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# Starts Xvfb with the given screen (WxHxD), leaves its process id in
# xvfb_pid and points DISPLAY and Qt at it. -displayfd lets the server pick a
# display number that is free. Fails, with the server's log in
# $work/xvfb.log, when it does not come up. -noreset: by default the server
# resets when its last client leaves, and a program that connects during the
# reset is refused ("could not connect to display"), as happens between two
# runs of the program.
start_xvfb() { # work-folder screen
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 10 test -s "$1/display" || return 1
    export DISPLAY=:$(head -n 1 "$1/display")
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
}

# Ends a process of this script, if it is still there, and waits for it.
stop_process() { # pid
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# Each check is counted; finish prints the plain closing line and exits
# non-zero when any check failed.
passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { # description command...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

# A failure the rest of the run cannot go past: counted, the program's output
# shown, the count printed.
abort() {
    fail "$*"
    [ -f "${work:-}/app.log" ] && { echo "--- program output"; tail -n 40 "$work/app.log"; }
    finish
}

# The tools a script drives; it ends at once when one is missing.
require_tools() { # tool...
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is not installed" >&2; exit 1; }
    done
}

# The private sound server the scripts play on, from PULSE_SERVER.
require_sound_server() {
    [ -n "${PULSE_SERVER:-}" ] || { echo "$(basename "$0"): PULSE_SERVER is not set" >&2; exit 1; }
    pactl info >/dev/null 2>&1 || { echo "$(basename "$0"): no sound server at $PULSE_SERVER" >&2; exit 1; }
}
