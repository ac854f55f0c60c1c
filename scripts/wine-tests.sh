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
  # what fails again fails the run. The log says which tests needed the second run and why,
  # so that a test that really hangs is not hidden by it.
  if [[ $status -ne 0 ]] && grep -q '\*\*\*Timeout' "$out"; then
    # (Each list may be empty: grep finding nothing must not end the script.)
    timed_out="$( (grep -oP 'Test +#[0-9]+: \K\S+(?= .*\*\*\*Timeout)' "$out" || true) | sort -u | tr '\n' ' ')"
    failed="$( (grep -oP 'Test +#[0-9]+: \K\S+(?= .*\*\*\*(Failed|Exception))' "$out" || true) | sort -u | tr '\n' ' ')"
    echo "wine-tests: $(wc -w <<<"$timed_out") test(s) timed out (a wedged Wine hangs every test then running): $timed_out"
    [[ -n "$failed" ]] && echo "wine-tests: failed without a time-out, run again with them: $failed"
    echo "wine-tests: running the failed tests again on a restarted Wine"
    wineserver -k 2>/dev/null || true
    sleep 2
    start_wine
    status=0
    (cd "$build" && ctest --output-on-failure --rerun-failed -j "$jobs") 2>&1 | tee "$out" || status=$?
    if [[ $status -eq 0 ]]; then
      echo "wine-tests: the second run passed: $timed_out${failed:+$failed}"
    else
      echo "wine-tests: the second run failed too: $( (grep -oP 'Test +#[0-9]+: \K\S+(?= .*\*\*\*)' "$out" || true) | sort -u | tr '\n' ' ')"
    fi
  fi
  rm -f "$out"
  wineserver -k 2>/dev/null || true
  exit $status
fi

build="$1"; jobs="${2:-2}"; shift; shift || true
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$0" --inner "$build" "$jobs" "$@"
fi
private_xvfb
status=0
"$0" --inner "$build" "$jobs" "$@" || status=$?
kill "$XVFB_PID" 2>/dev/null || true
exit $status
