#!/usr/bin/env bash
# What the game's window costs when its picture changes seldom. Whole-process CPU per second of
# the real game at 60 fps (read from /proc/PID/stat, every thread, the software rasteriser's
# included), in alternating rounds with the tile floor (bench/tile_floor.cpp, which draws every
# frame): standing still after one step, and walking east with D held; each beside the same
# build with RLCOMPAT_PRESENT_ALL=1, which swaps every frame. Then the gaps between frames and
# the frames swapped per second, standing still and walking, from quon-bench-frames (the game's
# frames in the same layer). Writes one JSON file in Google Benchmark's layout for
# bench/report.py, medians of QUON_GAME_RUNS rounds with the range in each entry.
# Usage: idle_cpu.sh GAME FLOOR FRAMES_PROGRAM OUT.json   (under a virtual X server)
set -euo pipefail
game=$(realpath "$1")
floor=$(realpath "$2")
frames_program=$(realpath "$3")
out=$4
src=$(cd "$(dirname "$0")/.." && pwd)
runs=${QUON_GAME_RUNS:-3}
settle=${QUON_GAME_SETTLE:-3}  # seconds of start-up left out
window=${QUON_GAME_WINDOW:-7}  # seconds measured
pacing_frames=${QUON_PACING_GAME_FRAMES:-1200}
work=$(mktemp -d)
pid=""
held=""
trap '[ -z "$held" ] || xdotool keyup "$held" 2>/dev/null || true
      [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
tick=$(getconf CLK_TCK)
command -v xdotool >/dev/null || { echo "idle_cpu: xdotool is needed to take steps" >&2; exit 1; }

focus_game() {
    local wid
    wid=$(xdotool search --onlyvisible --name '^Quon game$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] || { echo "idle_cpu: no game window" >&2; return 1; }
    xdotool windowfocus "$wid" >/dev/null 2>&1 || true
}

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
mono_ns() { date +%s%N; }

# Prints the CPU milliseconds per second of one run. MODE: still (one step, then nothing),
# walk (one step, then D held through the measured window), or floor.
one_run() { # PROGRAM MODE PRESENT_ALL NAME
    local dir="$work/$4.$RANDOM" t0 c0 t1 c1
    mkdir -p "$dir/assets"
    cp "$src/assets/tiles.png" "$dir/assets/"
    (cd "$dir" && RLCOMPAT_PRESENT_ALL=$3 exec "$1" >"$dir/stdout" 2>"$dir/stderr") &
    pid=$!
    sleep "$settle"
    if [ "$2" != floor ]; then
        focus_game
        xdotool keydown d && sleep 0.05 && xdotool keyup d
        if [ "$2" = walk ]; then
            xdotool keydown d
            held=d
        fi
    fi
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: $4 exited early; see $dir" >&2; cat "$dir/stderr" >&2; return 1; }
    c0=$(cpu_ticks "$pid") t0=$(mono_ns)
    sleep "$window"
    c1=$(cpu_ticks "$pid") t1=$(mono_ns)
    if [ -n "$held" ]; then
        xdotool keyup "$held"
        held=""
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    awk -v c="$((c1 - c0))" -v hz="$tick" -v ns="$((t1 - t0))" \
        'BEGIN { printf "%.1f\n", c / hz * 1000 / (ns / 1e9) }'
}

# name, program, mode, RLCOMPAT_PRESENT_ALL
configs=(
    "BM_TileFloor60Fps $floor floor 0"
    "BM_GameStill60Fps $game still 0"
    "BM_Game60FpsBesideFloor $game still 1"
    "BM_GameWalking60Fps $game walk 0"
    "BM_GameWalking60FpsPresentAll $game walk 1"
)
for ((i = 1; i <= runs; i++)); do
    for c in "${configs[@]}"; do
        read -r name program mode all <<<"$c"
        v=$(one_run "$program" "$mode" "$all" "$name")
        echo "idle_cpu: round $i, $name: $v ms CPU per second" >&2
        echo "$v" >>"$work/$name"
    done
done

entry() { # NAME
    sort -n "$work/$1" | awk -v name="$1" -v settle="$settle" -v window="$window" '
        { v[NR] = $1 }
        END {
            m = v[int((NR + 1) / 2)]
            printf "{\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", ", name, name
            printf "\"cpu_ms_per_second\": %s, \"cpu_ns_per_frame\": %.0f, ", m, m * 1e6 / 60
            printf "\"runs\": %d, \"min_ms_per_second\": %s, \"max_ms_per_second\": %s, ", NR, v[1], v[NR]
            printf "\"note\": \"median of %d rounds of %d s after %d s of start-up, at 60 fps\"}", NR, window, settle
        }'
}

# Frame gaps: the game's frames through the layer at 60 fps, standing and walking.
pacing() { # NAME MODE PRESENT_ALL
    local line
    line=$(RLCOMPAT_PRESENT_ALL=$3 "$frames_program" "$pacing_frames" 60 $2 | tr '\n' ' ')
    get() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" <<<"$line"; }
    echo "idle_cpu: $1: $line" >&2
    printf '{"name": "%s", "run_name": "%s", "run_type": "iteration", ' "$1" "$1"
    printf '"frames": %s, "gap_ns_median": %.0f, "gap_ns_p99": %.0f, "gap_ns_max": %.0f, ' \
        "$(get frames)" "$(get gap_median_us)e3" "$(get gap_p99_us)e3" "$(get gap_max_us)e3"
    printf '"presented_per_second": %s, "cpu_ns_per_frame": %s}' \
        "$(get presented_per_second)" "$(get cpu_ns_per_frame)"
}

{
    echo '{"benchmarks": ['
    for c in "${configs[@]}"; do
        read -r name _ <<<"$c"
        echo "  $(entry "$name"),"
    done
    echo "  $(pacing BM_GamePacingStill still 0),"
    echo "  $(pacing BM_GamePacingWalking walk 0),"
    echo "  $(pacing BM_GamePacingStillPresentAll still 1),"
    echo "  $(pacing BM_GamePacingWalkingPresentAll walk 1)"
    echo ']}'
} >"$out"
