#!/bin/bash
# Runs the win64 tests under Wine inside one Xvfb display, with one persistent wineserver
# so that every test executable does not pay for a server start.
#   scripts/wine-tests.sh BUILD_DIR [JOBS] [ctest args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/wine-env.sh"

if [[ "${1:-}" == "--inner" ]]; then
  shift
  build="$1"; jobs="$2"; shift 2
  start_wine() {
    wineserver -p 60 || true
    # Start Wine's own background processes (services, the desktop) now, with no pipes of
    # ours: started by the first test they would inherit CTest's output pipe and keep it
    # open, and CTest would wait for them until its time-out.
    /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  }
  start_wine
  status=0
  out="$(mktemp)"
  (cd "$build" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$out" || status=$?
  # Wine on a fresh prefix now and then wedges: every test then running hangs until its
  # time-out at once. After a time-out the failed tests run once more on a restarted Wine;
  # what fails again fails the run.
  if [[ $status -ne 0 ]] && grep -q '\*\*\*Timeout' "$out"; then
    echo "wine-tests: tests timed out; running the failed ones again on a restarted Wine"
    wineserver -k 2>/dev/null || true
    sleep 2
    start_wine
    status=0
    (cd "$build" && ctest --output-on-failure --rerun-failed -j "$jobs") || status=$?
  fi
  rm -f "$out"
  wineserver -k 2>/dev/null || true
  exit $status
fi

build="$1"; jobs="${2:-2}"; shift; shift || true
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$0" --inner "$build" "$jobs" "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner "$build" "$jobs" "$@"
