#!/usr/bin/env bash
# Whole frames of the game through the platform layer, culling on and off, every frame drawn
# and swapped (RLCOMPAT_PRESENT_ALL=1; the frames are alike): CPU time of the whole process per frame (median of QUON_FRAME_REPS runs of QUON_FRAMES frames) and
# instructions per frame counted by callgrind over QUON_CALLGRIND_FRAMES frames.
# Writes one JSON file in Google Benchmark's layout for bench/report.py.
# Usage: frame_cost.sh FRAMES_PROGRAM OUT.json [NAME_PREFIX]   (under a virtual X server)
set -euo pipefail
program=$1
out=$2
prefix=${3:-BM_GameFrame}
frames=${QUON_FRAMES:-1000}
reps=${QUON_FRAME_REPS:-5}
cg_frames=${QUON_CALLGRIND_FRAMES:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu_median() { # CULL
    local i
    for ((i = 0; i < reps; i++)); do
        RLCOMPAT_CULL=$1 RLCOMPAT_PRESENT_ALL=1 "$program" "$frames" | sed -n 's/.*cpu_ns_per_frame=\([0-9]*\).*/\1/p'
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Instructions per measured frame, all threads: the program zeroes callgrind's counts after
# its warm-up frames and dumps them after the measured ones.
per_frame_instructions() { # CULL
    local dir="$work/callgrind.$1" dump
    mkdir -p "$dir"
    RLCOMPAT_CULL=$1 RLCOMPAT_PRESENT_ALL=1 valgrind --tool=callgrind --callgrind-out-file="$dir/out.%p" \
        "$program" "$cg_frames" >/dev/null 2>"$dir/log"
    dump=$(grep -l '^desc: Trigger: Client Request' "$dir"/out.* | head -n1)
    [ -n "$dump" ] || { echo "frame_cost: no callgrind dump; see $dir/log" >&2; return 1; }
    awk -v n="$cg_frames" '/^totals:/ { printf "%.0f\n", $2 / n }' "$dump"
}

entries=()
for cull in 1 0; do
    name=$prefix$([ "$cull" = 1 ] && echo Culled || echo Unculled)
    echo "frame_cost: $name: CPU over $reps x $frames frames" >&2
    cpu=$(cpu_median "$cull")
    ir=null
    if command -v valgrind >/dev/null; then
        echo "frame_cost: $name: callgrind over $cg_frames frames" >&2
        ir=$(per_frame_instructions "$cull")
    fi
    entries+=("{\"name\": \"$name\", \"run_name\": \"$name\", \"run_type\": \"iteration\", \"cpu_ns_per_frame\": $cpu, \"instructions_per_frame\": $ir}")
done
{
    echo '{"benchmarks": ['
    echo "  ${entries[0]},"
    echo "  ${entries[1]}"
    echo ']}'
} >"$out"
