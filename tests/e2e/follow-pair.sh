# Sourced by the scripts that run a main machine and a backup following it:
# both the built program, each on a private PulseAudio server of its own
# (the test run's for the main, a second one the script starts for the
# backup), as two computers beside each other would be. start_pair sets up
# work, the servers and osc_port; the caller sets FollowTimeoutMs,
# RecordSeconds, MonitorTimeout, SoundRms, CommandTimeout and LostSlackMs.

show_logs() {
    for who in main follower; do
        [ -f "${work:-}/$who.log" ] && { echo "--- $who output"; tail -n 30 "$work/$who.log"; }
    done
}
# Both programs' output, where the shared abort shows one.
abort() { fail "$*"; show_logs; finish; }

# Each machine's sound server: "main" or "follower".
server_of() { if [ "$1" = main ]; then echo "$main_server"; else echo "$follower_server"; fi; }
on() { local who=$1; shift; PULSE_SERVER=$(server_of "$who") "$@"; }

sink_volume() { # who
    on "$1" pactl get-sink-volume tarnwick_null | head -n 1 | grep -o '[0-9]*%' | tr -d % | head -n 2 | paste -sd ' '
}
volume_is() { [ "$(sink_volume "$1")" = "$2 $3" ]; }
# "playing" when a stream of the program runs on that server, else "idle".
stream_state() {
    on "$1" pactl list sink-inputs | awk '
        /^Sink Input #/ { if (ours && corked == "no") playing = 1; ours = 0; corked = "" }
        /^[ \t]*Corked:/ { corked = $2 }
        /application\.name = "Tarnwick"/ { ours = 1 }
        END { if (ours && corked == "no") playing = 1; print playing ? "playing" : "idle" }'
}
stream_is() { [ "$(stream_state "$1")" = "$2" ]; }

# One recorder per sink for the whole run.
start_monitor() { # who
    on "$1" parec -d tarnwick_null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
        >"$work/$1.raw" 2>"$work/$1.parec.log" &
    monitor_pids+=($!)
    wait_until "$MonitorTimeout" test -s "$work/$1.raw"
}
file_size_at_least() { [ "$(stat -c %s "$1")" -ge "$2" ]; }
# "seconds rms" of the RecordSeconds that arrive at that sink from now on.
monitor_level() { # who
    local file=$work/$1.raw bytes from
    bytes=$(awk -v s="$RecordSeconds" 'BEGIN { printf "%d", s * 44100 * 4 }')
    from=$(stat -c %s "$file")
    from=$((from - from % 4))
    wait_until "$MonitorTimeout" file_size_at_least "$file" $((from + bytes)) || { echo "0 0"; return 1; }
    tail -c +$((from + 1)) "$file" | head -c "$bytes" >"$work/measure.raw"
    sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/measure.raw" -n stat 2>&1 | awk '
        /^Length \(seconds\)/ { len = $3 } /^RMS +amplitude/ { rms = $3 } END { print len + 0, rms + 0 }'
}
monitor_sound() { # who
    local len rms
    read -r len rms <<<"$(monitor_level "$1")"
    echo "  $1's monitor: ${len} s, rms $rms"
    awk -v l="$len" -v want="$RecordSeconds" -v r="$rms" -v lim="$SoundRms" 'BEGIN { exit !(l >= want / 2 && r > lim) }'
}

listening() { [ -n "$(ss -Hlun "sport = :$1")" ]; }
free_udp_port() {
    local p
    for _ in $(seq 50); do
        p=$((20000 + RANDOM % 40000))
        listening "$p" || { echo "$p"; return 0; }
    done
    return 1
}

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
window_exists() { [ -n "$(window_named "$1")" ]; }
caption_of() { xdotool getwindowname "$1" 2>/dev/null; }
caption_matches() { [[ "$(caption_of "$1")" =~ $2 ]]; }
key_to() { # window key
    timeout "$CommandTimeout" xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key "$2"
}

# Both machines' settings: each opens its own show at start, the main serves
# the remote on osc_port, the backup follows it with FollowTimeoutMs.
write_pair_settings() { # auto-advance (0 or 1)
    local who
    for who in main follower; do
        {
            printf '[Settings]\nAutoOpen=1\nAutoAdv=%s\nKeepAlive=0\n' "$1"
            printf '[CueFile]\nLast=%s\n' "$work/$who/show/show.cue"
            if [ "$who" = main ]; then
                printf '[Remote]\nOscPort=%s\n' "$osc_port"
            else
                printf '[Remote]\nFollow=127.0.0.1:%s\nFollowTimeout=%s\n' "$osc_port" "$FollowTimeoutMs"
            fi
        } >"$work/$who/app/tarnwick.ini"
    done
}

# One display for both windows, and a recorder on each machine's sink.
start_pair_display() {
    start_xvfb "$work" 1280x1024x24 || abort "Xvfb did not start: $(cat "$work/xvfb.log")"
    local who
    for who in main follower; do
        start_monitor "$who" || abort "recording the $who's sink: $(cat "$work/$who.parec.log")"
        on "$who" pactl set-sink-volume tarnwick_null 30%
    done
}

# The run's folder, the two machines' sound servers (the test run's for the
# main, one started here for the backup) and the main's remote port.
# Whatever the run started is stopped when the script exits.
start_pair() {
    work=$(mktemp -d)
    xvfb_pid= main_pid= follower_pid=
    monitor_pids=()
    main_server=$PULSE_SERVER
    follower_pulse=$work/pulse-follower
    follower_server=unix:$follower_pulse/native
    trap stop_pair EXIT
    bash "$pulse_script" start "$follower_pulse" >/dev/null || abort "the follower's sound server did not start"
    osc_port=$(free_udp_port) || abort "no free UDP port for the main"
}
stop_pair() {
    set +e
    for pid in "${monitor_pids[@]}"; do stop_process "$pid"; done
    [ -n "$main_pid" ] && kill -9 "$main_pid" 2>/dev/null
    stop_process "$main_pid"
    stop_process "$follower_pid"
    stop_process "$xvfb_pid"
    bash "$pulse_script" stop "$follower_pulse" >/dev/null
    rm -rf "$work"
}

# The backup's caption says MAIN LOST within FollowTimeoutMs, with
# LostSlackMs to spare, of the main's death at the given time.
lost_caption='^MAIN LOST - Tarnwick - using show\.cue$'
check_main_lost_since() { # killed-at-ms what-else
    local lost_ms
    if wait_until $(((FollowTimeoutMs + LostSlackMs + 1000) / 1000)) caption_matches "$follower_window" "$lost_caption"; then
        lost_ms=$(($(now_ms) - $1))
        check "MAIN LOST in the caption ${lost_ms} ms after the kill$2" test "$lost_ms" -le $((FollowTimeoutMs + LostSlackMs))
    else
        fail "the caption never said MAIN LOST (it says \"$(caption_of "$follower_window")\")"
    fi
}
