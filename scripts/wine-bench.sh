#!/bin/bash
# Runs every Wine benchmark of a win64 build (BUILD_DIR/benches/*.exe) one after the other,
# inside a private Xvfb display of 1920x1080 (the figures do not depend on the desktop the
# caller happens to have), with one persistent wineserver.
#   scripts/wine-bench.sh BUILD_DIR
# SOAK=1 runs the soak for its full 10 minutes instead of 20 s (LAUNCHER_SOAK_SECONDS).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/wine-env.sh"

if [[ "${1:-}" == "--inner" ]]; then
  build="$2"
  wineserver -p 60 || true
  # Wine's own background processes start now, with no pipes of ours (see wine-tests.sh).
  /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  status=0
  for b in "$build"/benches/*.exe; do
    echo "== $b (Wine)"
    "$root/scripts/wine-run.sh" "$b" || status=1
  done
  wineserver -k 2>/dev/null || true
  exit $status
fi

build="$(cd "$1" && pwd)"
if [[ "${SOAK:-}" == 1 ]]; then export LAUNCHER_SOAK_SECONDS="${LAUNCHER_SOAK_SECONDS:-600}"; fi
private_xvfb
status=0
"$0" --inner "$build" || status=$?
kill "$XVFB_PID" 2>/dev/null || true
exit $status
