#!/usr/bin/env bash
# Runs the benchmarks built in build/ (or $QUON_BENCH_BUILD) and prints one table: each figure
# beside a baseline measured in the same run. Raw results go to bench-results/ in that build
# directory.
# QUON_BENCH_REPETITIONS (default 3) sets how many times each benchmark runs; the median counts.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUON_BENCH_BUILD:-build}
bin=$build/bench
out=$build/bench-results
reps=${QUON_BENCH_REPETITIONS:-3}
mkdir -p "$out"
rm -f "$out"/*.json

for b in quon-bench quon-bench-memory; do
  [ -x "$bin/$b" ] || { echo "run-bench: $bin/$b is missing; run make bench" >&2; exit 1; }
done

repeat=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)

echo "run-bench: world store, streaming, border steps, start-up, test-double drawing" >&2
"$bin/quon-bench" "${repeat[@]}" --benchmark_out="$out/core.json" --benchmark_out_format=json \
  >"$out/core.txt"

echo "run-bench: peak memory over a 200-chunk walk and of a quon-world map" >&2
"$bin/quon-bench-memory" --benchmark_out="$out/memory.json" --benchmark_out_format=json \
  >"$out/memory.txt"

if [ -x "$bin/quon-bench-draw" ]; then
  echo "run-bench: drawing through rlcompat under Xvfb" >&2
  bash tests/support/with-xvfb.sh "$bin/quon-bench-draw" "${repeat[@]}" \
    --benchmark_out="$out/draw.json" --benchmark_out_format=json >"$out/draw.txt"
else
  echo "run-bench: no $bin/quon-bench-draw (built only with rlcompat); skipping the window" >&2
fi

if [ -x "$bin/quon-bench-frames" ]; then
  echo "run-bench: whole game frames, process CPU and callgrind instructions, culling on and off" >&2
  bash tests/support/with-xvfb.sh bash bench/frame_cost.sh "$bin/quon-bench-frames" "$out/frames.json"
fi

# The real game at 60 fps against the game before the leaner frame, built once from git.
if [ -x "$build/quon-game" ]; then
  echo "run-bench: the game at 60 fps, whole-process CPU, now and before the leaner frame" >&2
  before=${QUON_BEFORE_GAME:-$(bash bench/build_before_game.sh "$build/before-game")}
  bash tests/support/with-xvfb.sh bash bench/game_cpu.sh "$build/quon-game" "$before" "$out/game.json"
fi

echo
echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB RAM; medians of $reps runs"
echo
python3 bench/report.py "$out"/*.json bench/frame_before.json
