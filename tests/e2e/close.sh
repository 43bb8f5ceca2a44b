#!/usr/bin/env bash
# Closes the real program again and again, at different moments after it
# started, with both processors kept busy, the way a window manager closes
# it; every close and every File > Exit must end the program within a
# second.
#   close.sh TARNWICK MAKE_E2E_SHOW TARNWICK_WMCLOSE TESTDATA [ROUNDS]
# Needs PULSE_SERVER (and HOME with an .asoundrc routing ALSA "default" to
# that server) from the environment.
set -u
exe=${1:?program}
make_show=${2:?cue file writer}
wmclose=${3:?window closer}
media=${4:?test media folder}
rounds=${5:-8}
. "$(dirname "$0")/xsession.sh"

StartTimeout=20 # program start up to the window showing
ExitLimitMs=1000


work=$(mktemp -d)
xvfb_pid=
app_pid=
busy_pids=()
cleanup() {
    stop_process "$app_pid"
    for p in "${busy_pids[@]}"; do stop_process "$p"; done
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app" "$work/show"
cp "$exe" "$work/app/tarnwick"
cp "$media/tone1s.wav" "$media/tone5s.wav" "$work/show/"
show=$work/show/show.cue
"$make_show" "$show" "First|tone5s.wav|80|60|0|0|50|0" "Second|tone1s.wav|50|50|0|0|0|0" || exit 1
start_xvfb "$work" 1024x768x24 || { echo "Xvfb did not start"; exit 1; }

# Both processors busy for as long as the run takes; bounded all the same.
for _ in 1 2; do
    timeout 600 sh -c 'while :; do :; done' &
    busy_pids+=($!)
done

for round in $(seq 1 "$rounds"); do
    # Alternately the last show opened at start and one named on the command line.
    cat >"$work/app/tarnwick.ini" <<INI
[Settings]
AutoOpen=$((round % 2))
KeepAlive=0
[CueFile]
Last=$show
INI
    args=()
    [ $((round % 2)) -eq 0 ] && args=("$show")
    started=$(now_ms)
    (cd "$work" && exec "$work/app/tarnwick" "${args[@]}") >"$work/app.log" 2>&1 &
    app_pid=$!
    if ! wait_until "$StartTimeout" sh -c "xdotool search --onlyvisible --name '^Tarnwick' >/dev/null"; then
        fail "round $round: no window appeared"
        tail -n 20 "$work/app.log"
        stop_process "$app_pid"; app_pid=
        continue
    fi
    window=$(xdotool search --onlyvisible --name '^Tarnwick' | head -n 1)
    # From 0 to 2.5 s after the window appeared: during the loading
    # waits, the first cue's load, and at rest.
    delay_ms=$(( (round * 337) % 2500 ))
    # One close right away, while the show named on the command line loads.
    [ "$round" -eq 2 ] && delay_ms=0
    sleep "$(awk -v m="$delay_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
    close_from=$(now_ms)
    if [ $((round % 3)) -eq 0 ]; then
        # File > Exit from the keyboard: Alt+F opens the File menu, E exits.
        how="File > Exit"
        timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key alt+f e
    else
        how="the close box"
        "$wmclose" "$window" >/dev/null 2>&1
    fi
    if wait_until 5 sh -c "! kill -0 $app_pid"; then
        took=$(($(now_ms) - close_from))
        wait "$app_pid"
        rc=$?
        if [ "$took" -le "$ExitLimitMs" ] && [ "$rc" -eq 0 ]; then
            pass "round $round: $how ${delay_ms} ms after the window appeared, ended in ${took} ms"
        else
            fail "round $round: $how ${delay_ms} ms after the window appeared, ended in ${took} ms with status $rc"
        fi
    else
        fail "round $round: $how ${delay_ms} ms after the window appeared, still running 5 s later"
        tail -n 5 "$work/app.log"
        stop_process "$app_pid"
    fi
    app_pid=
done

finish
