#!/usr/bin/env bash
# Runs the benchmarks built in build/ (or $QUON_BENCH_BUILD) and prints one table: each figure
# beside a baseline measured in the same run. Raw results go to bench-results/ in that build
# directory (bench-results/runN/ for run N).
# QUON_BENCH_REPETITIONS (default 3) sets how many times each benchmark runs; the median counts.
# QUON_BENCH_RUNS (default 1) repeats the whole set; the table then shows ranges over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUON_BENCH_BUILD:-build}
bin=$build/bench
out=$build/bench-results
reps=${QUON_BENCH_REPETITIONS:-3}
runs=${QUON_BENCH_RUNS:-1}

for b in quon-bench quon-bench-memory quon-bench-slow-walk; do
  [ -x "$bin/$b" ] || { echo "run-bench: $bin/$b is missing; run make bench" >&2; exit 1; }
done

repeat=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
report_args=()

for ((run = 1; run <= runs; run++)); do
  dir=$out/run$run
  mkdir -p "$dir"
  rm -f "$dir"/*.json
  echo "run-bench: run $run of $runs" >&2

  echo "run-bench: world store, streaming, saves, border steps, start-up, test-double drawing" >&2
  "$bin/quon-bench" "${repeat[@]}" --benchmark_out="$dir/core.json" --benchmark_out_format=json \
    >"$dir/core.txt"

  # Each walk in a process of its own, so that one walk's peak cannot raise the other's.
  for walk in Walk200ChunksPeakRss Walk200ChunksSavesFailingPeakRss MapPeakRss; do
    echo "run-bench: peak memory, $walk" >&2
    "$bin/quon-bench-memory" --benchmark_filter="^BM_$walk/" \
      --benchmark_out="$dir/memory-$walk.json" --benchmark_out_format=json >"$dir/memory-$walk.txt"
  done

  # Half a minute of frames each, so once: a walk's figures are its worst frames and waits.
  # The log of every chunk-file call of each walk goes beside the results (walk-NAME.log).
  echo "run-bench: walking east on a slow disk (chunk-file calls +30, +150, +400 ms) and past a hung read" >&2
  QUON_BENCH_LOG_DIR="$(cd "$dir" && pwd)" "$bin/quon-bench-slow-walk" --benchmark_out="$dir/slow-walk.json" \
    --benchmark_out_format=json >"$dir/slow-walk.txt"

  if [ -x "$bin/quon-bench-draw" ]; then
    echo "run-bench: drawing through rlcompat under Xvfb" >&2
    bash tests/support/with-xvfb.sh "$bin/quon-bench-draw" "${repeat[@]}" \
      --benchmark_out="$dir/draw.json" --benchmark_out_format=json >"$dir/draw.txt"
  else
    echo "run-bench: no $bin/quon-bench-draw (built only with rlcompat); skipping the window" >&2
  fi
  if [ -x "$bin/quon-bench-frames" ]; then
    echo "run-bench: whole game frames, process CPU and callgrind instructions, culling on and off" >&2
    bash tests/support/with-xvfb.sh bash bench/frame_cost.sh "$bin/quon-bench-frames" "$dir/frames.json"
  fi
  [ "$run" -eq 1 ] || report_args+=(--)
  report_args+=("$dir"/*.json bench/frame_before.json)
done

# The real game at 60 fps against the game before the leaner frame, built once from git.
if [ -x "$build/quon-game" ]; then
  echo "run-bench: the game at 60 fps, whole-process CPU, now and before the leaner frame" >&2
  before=${QUON_BEFORE_GAME:-$(bash bench/build_before_game.sh "$build/before-game")}
  # Both draw every frame: the build now swaps even frames the screen already shows.
  RLCOMPAT_PRESENT_ALL=1 bash tests/support/with-xvfb.sh bash bench/game_cpu.sh "$build/quon-game" \
    "$before" "$out/game.json"
  report_args+=("$out/game.json")  # one measurement over all its runs, shown once
  if [ -x "$bin/quon-tile-floor" ] && [ -x "$bin/quon-bench-frames" ]; then
    echo "run-bench: the game at 60 fps beside the tile floor, standing still and walking," \
      "each also swapping every frame; the gaps between frames" >&2
    bash tests/support/with-xvfb.sh bash bench/idle_cpu.sh "$build/quon-game" "$bin/quon-tile-floor" \
      "$bin/quon-bench-frames" "$out/game-floor.json"
    report_args+=("$out/game-floor.json")
  fi
fi
if [ -x "$bin/quon-bench-pacing" ]; then
  echo "run-bench: frame pacing at 60 fps, the sleeping wait against the spinning one" >&2
  "$bin/quon-bench-pacing" "$out/pacing.json" >"$out/pacing.txt"
  report_args+=("$out/pacing.json")
fi

echo
runs_text="medians of $reps runs"
[ "$runs" -eq 1 ] || runs_text="ranges over $runs runs, each the median of $reps"
echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB RAM; $runs_text"
echo
python3 bench/report.py "${report_args[@]}" | tee "$out/table.md"
echo "run-bench: the table is also in $out/table.md" >&2
