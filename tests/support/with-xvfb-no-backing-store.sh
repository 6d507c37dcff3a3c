#!/usr/bin/env bash
# As with-xvfb.sh, with backing store off (-bs): a window that another covered gets its
# picture back only by drawing it again, when the server tells it of the exposed area.
exec xvfb-run -a -n $((100 + RANDOM % 30000)) -s "-screen 0 1280x720x24 -nolisten tcp -noreset -bs" "$@"
