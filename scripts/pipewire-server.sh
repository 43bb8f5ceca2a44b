#!/usr/bin/env bash
# Starts or stops a private PipeWire session as a desktop runs it: a session
# bus, pipewire, wireplumber and pipewire-pulse, with one null sink loaded
# through the PulseAudio protocol.
#   pipewire-server.sh start DIR   PulseAudio socket DIR/pulse/native, process ids in DIR/pids
#   pipewire-server.sh stop DIR    stops the processes started with that DIR, by their ids
set -u
cmd=${1:?start or stop}
dir=${2:?folder}

stop() {
    [ -f "$dir/pids" ] || return 0
    # The last started goes first.
    for pid in $(tac "$dir/pids"); do
        kill "$pid" 2>/dev/null
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -f "$dir/pids"
}

case "$cmd" in
start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir/home"
    chmod 700 "$dir"
    # ALSA's "default" goes to the server, as a desktop's does.
    cat >"$dir/home/.asoundrc" <<ASOUND
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND
    export XDG_RUNTIME_DIR="$dir" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.state"
    unset PULSE_SERVER PIPEWIRE_REMOTE
    dbus-daemon --session --fork --address="unix:path=$dir/bus" --print-pid=1 >"$dir/dbus.pid" 2>"$dir/dbus.log" || {
        echo "PipeWire: the session bus did not start:" >&2; cat "$dir/dbus.log" >&2; exit 1; }
    cat "$dir/dbus.pid" >"$dir/pids"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    pipewire >"$dir/pipewire.log" 2>&1 &
    echo $! >>"$dir/pids"
    for _ in $(seq 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >"$dir/wireplumber.log" 2>&1 &
    echo $! >>"$dir/pids"
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    echo $! >>"$dir/pids"
    export PULSE_SERVER="unix:$dir/pulse/native"
    for _ in $(seq 100); do
        if pactl info >/dev/null 2>&1; then
            pactl load-module module-null-sink sink_name=tarnwick_null sink_properties=device.description=TarnwickNull >/dev/null
            # The session manager makes the new sink known a moment later.
            for _ in $(seq 50); do pactl list short sinks | grep -q tarnwick_null && break; sleep 0.1; done
            pactl set-default-sink tarnwick_null
            echo "PipeWire started, pids $(tr '\n' ' ' <"$dir/pids")"
            exit 0
        fi
        sleep 0.1
    done
    echo "PipeWire did not start:" >&2
    tail -n 20 "$dir"/*.log >&2
    stop
    exit 1
    ;;
stop)
    stop
    echo "PipeWire stopped"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
