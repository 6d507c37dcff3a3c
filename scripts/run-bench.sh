#!/usr/bin/env bash
# Runs the benchmarks and prints one table.
set -euo pipefail
echo "run-bench: no benchmarks yet"
