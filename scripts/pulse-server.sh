#!/usr/bin/env bash
# Starts or stops a private PulseAudio server with one null sink.
#   pulse-server.sh start DIR   server socket DIR/native, pid in DIR/pid,
#                               DIR/home/.asoundrc routes ALSA "default" to it
#   pulse-server.sh stop DIR    stops the server started with that DIR
set -u
cmd=${1:?start or stop}
dir=${2:?folder}

case "$cmd" in
start)
    if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        kill "$(cat "$dir/pid")" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$(cat "$dir/pid")" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$dir"
    mkdir -p "$dir/home" "$dir/state"
    chmod 700 "$dir"
    cat >"$dir/home/.asoundrc" <<ASOUND
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND
    # As root the server warns that it is not meant to run so; it works all
    # the same with its own runtime and state folders.
    XDG_RUNTIME_DIR="$dir" HOME="$dir/home" PULSE_STATE_PATH="$dir/state" PULSE_RUNTIME_PATH="$dir" \
        pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
        --disable-shm=yes -n \
        --load="module-null-sink sink_name=tarnwick_null sink_properties=device.description=TarnwickNull" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        --load="module-always-sink" \
        >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
        if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
            PULSE_SERVER="unix:$dir/native" pactl set-default-sink tarnwick_null
            echo "PulseAudio started, pid $(cat "$dir/pid")"
            exit 0
        fi
        sleep 0.1
    done
    echo "PulseAudio did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
    ;;
stop)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$dir/pid"
    echo "PulseAudio stopped"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
