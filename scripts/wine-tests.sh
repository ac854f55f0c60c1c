#!/bin/bash
# Runs the win64 tests under Wine inside one Xvfb display, with one persistent wineserver
# so that every test executable does not pay for a server start.
set -euo pipefail
build="$1"
jobs="${2:-2}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
run() {
  wineserver -p 60 || true
  status=0
  (cd "$build" && ctest --output-on-failure -j "$jobs") || status=$?
  wineserver -k || true
  exit $status
}
export -f run
export build jobs
if [[ -n "${DISPLAY:-}" ]]; then
  run
else
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c run
fi
