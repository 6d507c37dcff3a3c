#!/usr/bin/env bash
# The real game at its frame-rate target: whole-process CPU (every thread, the software
# rasteriser's included) per second of play and per frame, read from /proc/PID/stat over a
# steady window after start-up and one step. Two programs, the game now and a baseline (the
# game before, or bench/tile_floor.cpp's floor, which needs no step), run in alternation so a
# busy machine weighs on both alike; the medians of QUON_GAME_RUNS runs each are written as one
# JSON file in Google Benchmark's layout for bench/report.py, with the range in the entry.
# Usage: game_cpu.sh GAME_NOW BASELINE OUT.json [NAME_NOW NAME_BASELINE]   (under a virtual X
# server; the names default to BM_Game60FpsNow and BM_Game60FpsBefore)
set -euo pipefail
now_game=$(realpath "$1")
before_game=$(realpath "$2")
out=$3
name_now=${4:-BM_Game60FpsNow}
name_before=${5:-BM_Game60FpsBefore}
src=$(cd "$(dirname "$0")/.." && pwd)
runs=${QUON_GAME_RUNS:-3}
settle=${QUON_GAME_SETTLE:-3}  # seconds of start-up left out
window=${QUON_GAME_WINDOW:-7}  # seconds measured
fps=60                         # the game's target
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
tick=$(getconf CLK_TCK)

# One tap of D into the game's window, so that the 3 x 3 chunks around the player are loaded
# and the whole window is drawn, as in play. Without xdotool the game stays at its start.
step_once() {
    command -v xdotool >/dev/null || return 0
    local wid
    wid=$(xdotool search --onlyvisible --name '^Quon game$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] || return 0
    xdotool windowfocus "$wid" >/dev/null 2>&1 || true
    xdotool keydown d && sleep 0.05 && xdotool keyup d
}

# utime + stime of the whole process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
mono_ns() { date +%s%N; }

# Prints the CPU milliseconds per second of one run of GAME, started in a fresh directory.
one_run() { # GAME NAME
    local dir="$work/$2.$RANDOM" t0 c0 t1 c1
    mkdir -p "$dir/assets"
    cp "$src/assets/tiles.png" "$dir/assets/"
    (cd "$dir" && exec "$1" >"$dir/stdout" 2>"$dir/stderr") &
    pid=$!
    sleep "$settle"
    step_once
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "game_cpu: $2 exited early; see $dir" >&2; cat "$dir/stderr" >&2; return 1; }
    c0=$(cpu_ticks "$pid") t0=$(mono_ns)
    sleep "$window"
    c1=$(cpu_ticks "$pid") t1=$(mono_ns)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    awk -v c="$((c1 - c0))" -v hz="$tick" -v ns="$((t1 - t0))" \
        'BEGIN { printf "%.1f\n", c / hz * 1000 / (ns / 1e9) }'
}

: >"$work/now" && : >"$work/before"
for ((i = 1; i <= runs; i++)); do
    for which in now before; do
        game=$now_game
        [ "$which" = now ] || game=$before_game
        v=$(one_run "$game" "$which")
        echo "game_cpu: run $i, $which: $v ms CPU per second" >&2
        echo "$v" >>"$work/$which"
    done
done

entry() { # NAME FILE
    sort -n "$2" | awk -v name="$1" -v fps="$fps" -v settle="$settle" -v window="$window" '
        { v[NR] = $1 }
        END {
            m = v[int((NR + 1) / 2)]
            printf "{\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", ", name, name
            printf "\"cpu_ms_per_second\": %s, \"cpu_ns_per_frame\": %.0f, ", m, m * 1e6 / fps
            printf "\"runs\": %d, \"min_ms_per_second\": %s, \"max_ms_per_second\": %s, ", NR, v[1], v[NR]
            printf "\"note\": \"median of %d runs of %d s after %d s of start-up, at %d fps\"}", NR, window, settle, fps
        }'
}
{
    echo '{"benchmarks": ['
    echo "  $(entry "$name_now" "$work/now"),"
    echo "  $(entry "$name_before" "$work/before")"
    echo ']}'
} >"$out"
