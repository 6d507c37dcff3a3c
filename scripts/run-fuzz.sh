#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds.
#   bash scripts/run-fuzz.sh [SECONDS]      (default 60)
# Fuzzes a copy of the seed corpus in a scratch directory, so nothing new lands in the repo;
# a crashing input is kept in build-fuzz/artifacts/. Fails on any crash or sanitizer report.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
jobs="$(nproc 2>/dev/null || echo 2)"

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUON_FUZZ=ON -DQUON_BUILD_GAME=OFF -DQUON_BUILD_TESTS=OFF -DQUON_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  echo "run-fuzz: configuring $build failed" >&2
  exit 1
}

# A tmpfs keeps the file writes of every execution off the disk.
scratch_base="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch="$(mktemp -d "$scratch_base/quon-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/artifacts"

for target in chunk_load_fuzz; do
  cmake --build "$build" --target "$target" -j "$jobs" >"$scratch/build.log" 2>&1 || {
    cat "$scratch/build.log" >&2
    echo "run-fuzz: building $target failed" >&2
    exit 1
  }
  corpus="$scratch/corpus-$target"
  mkdir -p "$corpus"
  cp "$root/tests/fuzz/corpus/"* "$corpus/"

  # stderr of the target (its "damaged file" lines) is closed; libFuzzer and the sanitizers
  # keep reporting on their own copy of it.
  log="$scratch/$target.log"
  status=0
  TMPDIR="$scratch" "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=24000 \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$corpus" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  if [ "$status" -ne 0 ] || [ -z "$runs" ] || grep -qE 'ERROR: (AddressSanitizer|libFuzzer)|runtime error:' "$log"; then
    tail -n 60 "$log" >&2
    echo "run-fuzz: $target failed (exit status $status); inputs in $build/artifacts/" >&2
    exit 1
  fi
  echo "fuzz: $target $runs executions in $seconds s, no crash"
done
