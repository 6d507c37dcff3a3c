#!/usr/bin/env bash
# Runs a command under a fresh virtual X server of 1280x720 at 24 bits.
# A random starting display number keeps tests that start at once from racing for one.
exec xvfb-run -a -n $((100 + RANDOM % 30000)) -s "-screen 0 1280x720x24 -nolisten tcp -noreset" "$@"
