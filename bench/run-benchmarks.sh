#!/usr/bin/env bash
# Measures Tarnwick as an operator would judge it and prints one table:
#   figure | ours median | ours p95 | peer | peer figure | ratio | goal | met?
# Installs what it needs, builds in Release mode into build-bench/ (or
# $TARNWICK_BENCH_DIR), runs the program against its own PulseAudio null sink
# and its own X display, and writes the table as markdown, with the date and
# the machine, to build-bench/benchmarks.md.
#   bench/run-benchmarks.sh [--quick]     --quick: fewer repetitions
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BENCH_DIR:-$top/build-bench}
quick=0
[ "${1:-}" = "--quick" ] && quick=1
begun=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

bash "$top/scripts/install-deps.sh" --tests
# The peer show program, with the GStreamer elements its default pipeline
# needs to play (its package does not depend on them). Only the benchmarks
# run it; the program and its tests never need it.
peer_pkgs=(linux-show-player gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio)
peer_missing=()
for p in "${peer_pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || peer_missing+=("$p")
done
if [ ${#peer_missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing the peer: ${peer_missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        { apt-get update -qq && apt-get install -y -qq "${peer_missing[@]}"; } >/dev/null 2>&1 ||
            echo "   could not install ${peer_missing[*]}; the peer's figures are left out" >&2
    else
        echo "   not root: ${peer_missing[*]} not installed; the peer's figures are left out" >&2
    fi
fi
mkdir -p "$build"
echo "== building in $build (log: $build/bench-build.log)" >&2
if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=ON &&
       cmake --build "$build" -j2 --target tarnwick bench_readcues bench_ticks bench_cueload bench_golatency_sink \
           bench_process bench_remote bench_remotebounds bench_midi bench_showcheck bench_follow bare_qt_window; } >"$build/bench-build.log" 2>&1; then
    tail -30 "$build/bench-build.log" >&2
    echo "the build failed" >&2
    exit 1
fi
built=$(date +%s)

run="$build/bench-run"
bash "$top/scripts/pulse-server.sh" stop "$run/pulse" >/dev/null 2>&1 || true
bash "$top/scripts/pulse-server.sh" stop "$run/pulse-follower" >/dev/null 2>&1 || true
bash "$top/scripts/pipewire-server.sh" stop "$run/pipewire" >/dev/null 2>&1 || true
rm -rf "$run"
mkdir -p "$run"
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    bash "$top/scripts/pulse-server.sh" stop "$run/pulse" >/dev/null 2>&1 || true
    bash "$top/scripts/pulse-server.sh" stop "$run/pulse-follower" >/dev/null 2>&1 || true
    bash "$top/scripts/pipewire-server.sh" stop "$run/pipewire" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bash "$top/scripts/pulse-server.sh" start "$run/pulse" >/dev/null
# A second machine's sound, for the backup machine that follows the main.
bash "$top/scripts/pulse-server.sh" start "$run/pulse-follower" >/dev/null
export PULSE_SERVER="unix:$run/pulse/native" HOME="$run/pulse/home" XDG_RUNTIME_DIR="$run/pulse"
# A display number of its own: Xvfb picks a free one and reports it. It
# must not reset between two programs (-noreset): one that connects during
# the reset is refused.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 3>"$run/display" 2>"$run/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$run/display" ] && break
    sleep 0.1
done
[ -s "$run/display" ] || { echo "Xvfb did not start:" >&2; cat "$run/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$run/display")"
unset QT_QPA_PLATFORM

# The peer runs in a home of its own, its configuration as it writes one on
# a first start, except that its remote control listens on this machine only.
peer_home="$run/peer-home"
mkdir -p "$peer_home/.linux_show_player"
peer_defaults=$(python3 -c 'import lisp, os; print(os.path.join(os.path.dirname(lisp.__file__), "default.cfg"))' \
    2>/dev/null || true)
if [ -n "$peer_defaults" ] && [ -f "$peer_defaults" ]; then
    sed 's/^BindIp *=.*/BindIp = 127.0.0.1/' "$peer_defaults" >"$peer_home/.linux_show_player/config.cfg"
fi

if [ $quick = 1 ]; then
    starts=3 loads=8 plays=8 key_plays=5 ticks=150 cpu_seconds=10 readcues_runs=1 check_runs=1
else
    starts=7 loads=30 plays=25 key_plays=15 ticks=300 cpu_seconds=30 readcues_runs=3 check_runs=3
fi
bin="$build/bench"
rows="$run/rows.tsv"
notes="$run/notes.txt"
: >"$rows"
: >"$notes"

row() { # figure median p95 peer peer-figure ratio goal met
    local IFS=$'\t'
    echo "$*" >>"$rows"
}

# Runs one benchmark program; its figures go to the notes, its rows to the table.
step() { # title log-name command...
    local title=$1 log="$run/$2.log"
    shift 2
    echo "== $title" >&2
    local status=0
    "$@" >"$log" 2>"$log.err" || status=$?
    grep -v '^row' "$log" | tee -a "$notes" | sed 's/^/   /' >&2 || true
    grep '^row' "$log" | cut -f2- >>"$rows" || true
    if [ $status -ne 0 ]; then
        echo "   failed with status $status; see $log.err" >&2
        row "$title" - - - - - - "MISSED: the benchmark failed (status $status, $log.err)"
    fi
}

step "start-up and resident memory (real program, Linux Show Player and a bare Qt window under Xvfb, in turns)" \
    startup "$bin/bench_process" startup --exe "$build/app/tarnwick" --runs $starts \
    --bare-qt "$bin/bare_qt_window" --peer-home "$peer_home"
step "cue load and opening a 10,000-cue file (real windows, offscreen)" cueload \
    "$bin/bench_cueload" --loads $loads
step "go latency at the sink, to the system default output and to a chosen one" golatency \
    "$bin/bench_golatency_sink" --plays $plays
# The same on PipeWire as a desktop runs it, its PulseAudio service
# included, on a session of its own started for this step alone.
echo "== starting a private PipeWire session" >&2
if bash "$top/scripts/pipewire-server.sh" start "$run/pipewire" >"$run/pipewire-start.log" 2>&1; then
    step "go latency at the sink on PipeWire, to the system default output and to a chosen one" golatency-pipewire \
        env PULSE_SERVER="unix:$run/pipewire/pulse/native" HOME="$run/pipewire/home" XDG_RUNTIME_DIR="$run/pipewire" \
        "$bin/bench_golatency_sink" --plays $plays --server PipeWire
    bash "$top/scripts/pipewire-server.sh" stop "$run/pipewire" >/dev/null 2>&1 || true
else
    row "go latency on PipeWire" - - - - - - "MISSED: PipeWire did not start ($run/pipewire-start.log)"
fi
step "go latency from the key press (real program and Linux Show Player under Xvfb, in turns)" golatency-key \
    "$bin/bench_process" golatency --exe "$build/app/tarnwick" --plays $key_plays --peer-home "$peer_home"
step "remote control over OSC: go latency beside the Space key, a flood while a cue plays" remote \
    "$bin/bench_remote" --plays $plays --flood-seconds 10
step "remote control's bounds: reply bytes per byte in, GO under another sender's flood, two servers after stray datagrams" \
    remotebounds "$bin/bench_remotebounds" --plays $plays
step "MIDI: go from a note beside the Space key, a clock flood while a cue plays and under GO" midi \
    "$bin/bench_midi" --plays $plays --flood-seconds 10
step "Check Show on a 1,000-cue show (real windows, offscreen)" showcheck "$bin/bench_showcheck" --runs $check_runs
step "backup machine: GO on the main until sound at the follower's own sink" follow \
    "$bin/bench_follow" --exe "$build/app/tarnwick" --follower-pulse "$run/pulse-follower" --plays $plays
step "processor time while a cue plays with a fade (real program under Xvfb)" cpu \
    "$bin/bench_process" cpu --exe "$build/app/tarnwick" --seconds $cpu_seconds
step "the same without the level meters and progress band" cpu_nometer \
    env TARNWICK_NO_METER=1 "$bin/bench_process" cpu --exe "$build/app/tarnwick" --seconds $cpu_seconds

echo "== tick period of RunTimer and FadeTime, the other core busy" >&2
if "$bin/bench_ticks" $ticks --json >"$run/ticks.json" 2>"$run/ticks.err"; then
    json=$(cat "$run/ticks.json")
    field() { sed -n "s/.*\"$1\":\([-0-9.]*\).*/\1/p" <<<"$json"; }
    mean=$(field mean_period_ms) p50=$(field jitter_p50_ms) p99=$(field jitter_p99_ms) drift=$(field drift_ms)
    echo "TThreadTimer, $ticks ticks of 100 ms with the other core busy: mean period $mean ms, jitter p50 $p50 ms," \
        "p99 $p99 ms, drift $drift ms" | tee -a "$notes" | sed 's/^/   /' >&2
    mean_met=$(awk -v m="$mean" 'BEGIN { d = m - 100; if (d < 0) d = -d; print (d < 0.1) ? "met" : "MISSED" }')
    p99_met=$(awk -v p="$p99" 'BEGIN { print (p < 2) ? "met" : "MISSED" }')
    row "tick period mean, TThreadTimer (RunTimer, FadeTime), other core busy (ms)" \
        "$(printf %.3f "$mean")" - none - - "within 0.1 ms of 100 ms" "$mean_met"
    row "tick jitter, a period's distance from 100 ms: p50 (p99 in met?) (ms)" \
        "$(printf %.3f "$p50")" - none - - "p99 under 2 ms" "$p99_met (p99 $(printf %.2f "$p99") ms)"
else
    row "tick period and jitter" - - - - - - "MISSED: bench_ticks failed ($run/ticks.err)"
fi

echo "== opening a 10,000-cue file (cue store and list fill, as ReadCues does)" >&2
medians=()
for _ in $(seq $readcues_runs); do
    if "$bin/bench_readcues" >"$run/readcues.log" 2>"$run/readcues.err"; then
        sed 's/^/   /' "$run/readcues.log" >&2
        m=$(sed -n 's/.*load and fill, median: \([0-9.]*\) ms.*/\1/p' "$run/readcues.log")
        [ -n "$m" ] && medians+=("$m")
    fi
done
if [ ${#medians[@]} -gt 0 ]; then
    med=$(printf '%s\n' "${medians[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "bench_readcues, $readcues_runs run(s) of 7 loads: medians ${medians[*]} ms" >>"$notes"
    row "open a 10,000-cue file: bench_readcues, less the fixed wait (ms)" "$med" - none - - "under 150 ms" \
        "$(awk -v m="$med" 'BEGIN { print (m < 150) ? "met" : "MISSED" }')"
else
    row "open a 10,000-cue file: bench_readcues" - - - - - - "MISSED: bench_readcues failed ($run/readcues.err)"
fi

finished=$(date +%s)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mem_gb=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
machine="$(nproc) cores, ${cpu_model:-unknown CPU}, $mem_gb GB memory; load average $load_before before, $load_after after"
header=$'figure\tours median\tours p95\tpeer\tpeer figure\tratio\tgoal\tmet?'

# The table as text, columns padded to their widest cell.
{
    echo
    echo "Tarnwick benchmarks, $(date '+%Y-%m-%d %H:%M %Z'); $machine"
    { echo "$header"; cat "$rows"; } | awk -F'\t' '
        { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR; if (NF > nf) nf = NF }
        END {
            for (r = 1; r <= n; r++) {
                line = ""
                for (i = 1; i <= nf; i++) line = line (i > 1 ? " | " : "") sprintf("%-" w[i] "s", cell[r, i])
                print line
                if (r == 1) { rule = ""; for (i = 1; i <= nf; i++) rule = rule (i > 1 ? "-+-" : "") sprintf("%" w[i] "s", ""); gsub(/ /, "-", rule); print rule }
            }
        }'
    echo "(build $((built - begun)) s, measurements $((finished - built)) s; p95 of a few runs is close to the worst run)"
}

{
    echo "## Benchmarks"
    echo
    echo "Measured $(date '+%Y-%m-%d %H:%M %Z') by \`bench/run-benchmarks.sh\` on $machine."
    echo "Release build; the sound goes to a private PulseAudio null sink, the program runs under Xvfb or Qt's"
    echo "offscreen platform. Medians of repeated runs; the machine is shared, so figures carry its noise."
    echo
    echo "| $(sed 's/\t/ | /g' <<<"$header") |"
    echo "|---|---:|---:|---|---:|---:|---|---|"
    sed 's/\t/ | /g; s/^/| /; s/$/ |/' "$rows"
    echo
    echo "Details:"
    echo
    sed 's/^/    /' "$notes"
} >"$build/benchmarks.md"
echo "The table as markdown: $build/benchmarks.md"
