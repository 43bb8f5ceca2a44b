# Sourced by the test scripts: timed phases and fresh build folders.
#   timing_start FILE        phases from now on are appended to FILE
#   timed NAME COMMAND...    runs COMMAND, appends "NAME wall-s cpu-s" (the
#                            processor time of the processes it started)
#   idle_self                this shell and its new children in the idle class
#   raise_group PGID         that process group back to the normal priority
#   cmake_configure ARGS...  cmake, with Ninja for a new build folder
#   timing_total             appends the wall time since timing_start

timing_file=${timing_file:-}
timing_begin=${timing_begin:-}

timing_start() {
    timing_file=$1
    timing_begin=$EPOCHREALTIME
    : >"$timing_file"
    export timing_file timing_begin
}

# Processor time (user + system) of this shell's finished children, in
# seconds, into timing_cpu. `times` runs in this shell: in a command
# substitution it would see the children of that subshell only.
timing_children_cpu() {
    local t
    t=$(mktemp)
    times >"$t"
    timing_cpu=$(awk 'NR == 2 {
        n = 0
        for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] }
        print n
    }' "$t")
    rm -f "$t"
}

timed() {
    local name=$1 start cpu0 rc=0
    shift
    start=$EPOCHREALTIME
    timing_children_cpu
    cpu0=$timing_cpu
    "$@" || rc=$?
    if [ -n "$timing_file" ]; then
        timing_children_cpu
        awk -v n="$name" -v s="$start" -v e="$EPOCHREALTIME" -v c0="$cpu0" -v c1="$timing_cpu" \
            'BEGIN { printf "%-12s %8.1f %8.1f\n", n, e - s, c1 - c0 }' >>"$timing_file"
    fi
    return $rc
}

# idle_self: this shell, and what it starts from now on, in the idle
# scheduling class (at nice 19 where that class is missing).
idle_self() {
    chrt --idle -p 0 $$ >/dev/null 2>&1 || renice -n 19 -p $$ >/dev/null
}

# raise_group PGID: every process of that group back to the normal class and
# priority, where it stands; fails where this user may not raise them. Twice
# over, for the processes started while the first pass ran.
raise_group() {
    local pass f pid line pgrp
    for pass in 1 2; do
        for f in /proc/[0-9]*/stat; do
            line=$(cat "$f" 2>/dev/null) || continue
            line=${line##*) }
            read -r _ _ pgrp _ <<<"$line"
            [ "$pgrp" = "$1" ] || continue
            pid=${f#/proc/}
            pid=${pid%/stat}
            { chrt -a -o -p 0 "$pid" && renice -n 0 -p "$pid"; } >/dev/null 2>&1 || ! kill -0 "$pid" 2>/dev/null ||
                return 1
        done
    done
}

cmake_configure() {
    local dir="" prev="" a gen=()
    for a in "$@"; do
        [ "$prev" = "-B" ] && dir=$a
        prev=$a
    done
    # Ninja schedules the many small steps with less overhead than make and
    # logs each step's time (scripts/test-times.sh reads it). A folder made
    # by another generator keeps it.
    if [ -n "$dir" ] && [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        gen=(-G Ninja)
    fi
    cmake "${gen[@]}" "$@" >/dev/null
}

timing_total() {
    [ -n "$timing_file" ] || return 0
    awk -v s="$timing_begin" -v e="$EPOCHREALTIME" 'BEGIN { printf "%-12s %8.1f\n", "total", e - s }' >>"$timing_file"
}
