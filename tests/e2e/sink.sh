# Sourced by the scripts that watch the private sound server's null sink:
# the program's streams on it, and what its monitor carries. The caller
# sets work, RecordSeconds, MonitorTimeout, SoundRms and SilenceMax, and
# stops monitor_pid when it is done.

# The program's streams on the sink: "playing" when one is running, "corked"
# when there are only paused ones, "none" when there is none.
stream_state() {
    pactl list sink-inputs | awk '
        /^Sink Input #/ { if (ours) print corked; ours = 0; corked = "" }
        /^[ \t]*Corked:/ { corked = $2 }
        /application\.name = "Tarnwick"/ { ours = 1 }
        END { if (ours) print corked }' | {
        local states
        states=$(cat)
        if grep -qx no <<<"$states"; then echo playing
        elif [ -n "$states" ]; then echo corked
        else echo none
        fi
    }
}
stream_is() { [ "$(stream_state)" = "$1" ]; }
stream_not_playing() { ! stream_is playing; }

# One recorder runs for the whole show. Started afresh for each measurement
# it would take a second or more to deliver: the null sink hands its monitor
# over in long blocks until a reader asks for short ones. A measurement is
# the RecordSeconds of sound that arrive after it begins.
start_monitor() {
    parec -d tarnwick_null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
        >"$work/monitor.raw" 2>"$work/parec.log" &
    monitor_pid=$!
    wait_until "$MonitorTimeout" test -s "$work/monitor.raw"
}
file_size_at_least() { [ "$(stat -c %s "$1")" -ge "$2" ]; }
# Prints "seconds rms peak".
monitor_level() {
    local file=$work/monitor.raw
    local bytes from
    bytes=$(awk -v s="$RecordSeconds" 'BEGIN { printf "%d", s * 44100 * 4 }')
    from=$(stat -c %s "$file")
    from=$((from - from % 4))
    if ! wait_until "$MonitorTimeout" file_size_at_least "$file" $((from + bytes)); then
        echo "0 0 0"
        return 1
    fi
    tail -c +$((from + 1)) "$file" | head -c "$bytes" >"$work/measure.raw"
    sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/measure.raw" -n stat 2>&1 | awk '
        /^Length \(seconds\)/ { len = $3 }
        /^RMS +amplitude/ { rms = $3 }
        /^Maximum amplitude/ { peak = $3 }
        END { print len + 0, rms + 0, peak + 0 }'
}
# Both verdicts need a recording of at least half the time asked for.
monitor_sound() {
    local len rms peak
    read -r len rms peak <<<"$(monitor_level)"
    echo "  monitor: ${len} s, rms $rms, peak $peak"
    awk -v l="$len" -v want="$RecordSeconds" -v r="$rms" -v lim="$SoundRms" 'BEGIN { exit !(l >= want / 2 && r > lim) }'
}
monitor_silent() {
    local len rms peak
    read -r len rms peak <<<"$(monitor_level)"
    echo "  monitor: ${len} s, rms $rms, peak $peak"
    awk -v l="$len" -v want="$RecordSeconds" -v p="$peak" -v lim="$SilenceMax" 'BEGIN { exit !(l >= want / 2 && p < lim) }'
}

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
window_exists() { [ -n "$(window_named "$1")" ]; }

# Closes the main window as its close box does; the program must end with
# status 0 (the caller sets wmclose, ExitTimeout and app_pid, cleared here
# once the program has ended).
close_main_window() {
    local main_window rc
    main_window=$(window_named '^Tarnwick - using show\.cue$')
    "$wmclose" "$main_window" || fail "sending the close request"
    if wait_until "$ExitTimeout" sh -c "! kill -0 $app_pid"; then
        wait "$app_pid"
        rc=$?
        app_pid=
        check "closing the window ends the program with status 0" test "$rc" -eq 0
    else
        abort "the program did not end within $ExitTimeout s of the close request"
    fi
}
