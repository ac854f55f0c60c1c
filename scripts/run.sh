#!/bin/bash
# make run: the win64 launcher under Wine, with its own data folder under build/run/,
# against a local update server that serves a signed sample release of
# testing/sample-client/. FAKE=1 runs it with the fake updater instead (no server).
# The window goes to $DISPLAY when it is set, else to a private Xvfb display.
#   scripts/run.sh            (make run)
#   FAKE=1 scripts/run.sh     (make run FAKE=1)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
run="$build/run"
fake="${FAKE:-0}"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# What make run needs: the packages and the Wine prefix, the win64 launcher, and the
# native release tools.
[[ -f "$WINEPREFIX/.launcher-ready" ]] || "$root/scripts/setup.sh"
[[ -f "$build/win64/build.ninja" ]] || make -C "$root" --no-print-directory "$build/win64/build.ninja"
[[ -f "$build/linux/build.ninja" ]] || make -C "$root" --no-print-directory "$build/linux/build.ninja"
echo "run: building the win64 launcher and the release tools"
ninja -C "$build/win64" launcher
ninja -C "$build/linux" release_build test_server_cmd

# A Windows path for a folder of this machine (Wine maps / to drive Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

mkdir -p "$run"
appdir="$run/appdir"
client="$run/client"
mkdir -p "$appdir" "$client"
if [[ ! -f "$client/game_pak" ]]; then
  # An older client than the sample release: the launcher finds it and offers the update.
  mkdir -p "$client/bin32"
  cp "$root/testing/sample-client/bin32/quelmark.exe" "$client/bin32/"
  printf 'Stand-in for the game archive of make run.\nrelease 0.9.0\n' >"$client/game_pak"
fi
if [[ ! -f "$appdir/launcher.json" ]]; then
  # The launcher finds its client folder through the settings on the first start.
  python3 - "$appdir/launcher.json" "$(winpath "$client")" <<'EOF'
import json, sys
with open(sys.argv[1], "w") as f:
    json.dump({"clientRoot": sys.argv[2]}, f, indent=2)
EOF
fi

args=(-appdir "$(winpath "$appdir")")
if [[ "$fake" == "1" ]]; then
  echo "run: fake updater (no server)"
  args+=(-fake-update)
else
  # The release goes where the built-in development configuration looks for it.
  config="$root/launcher/config/dev-config.json"
  read -r port channel < <(python3 - "$config" <<'EOF'
import json, sys, urllib.parse
c = json.load(open(sys.argv[1]))
print(urllib.parse.urlparse(c["updateURL"]).port, c["clientChannel"].strip("/"))
EOF
)
  rm -rf "$run/server"
  "$build/linux/testing/release/release_build" --src "$root/testing/sample-client" --out "$run/server/$channel" \
    --channel "$channel" --version 1.0.0 --sequence 1 --ignore README.md
  "$build/linux/testing/release/test_server_cmd" --root "$run/server" --port "$port" > "$run/server.url" &
  pids+=($!)
  for _ in $(seq 50); do [[ -s "$run/server.url" ]] && break; sleep 0.1; done
  [[ -s "$run/server.url" ]] || { echo "run: the test server did not start (port $port in use?)" >&2; exit 1; }
  echo "run: update server $(cat "$run/server.url") serving $run/server"
fi

if [[ -n "${DISPLAY:-}" ]]; then
  echo "run: on display $DISPLAY"
else
  n=90
  while [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X$n" ]] && break; sleep 0.1; done
  export DISPLAY=":$n"
  echo "run: on a private Xvfb display $DISPLAY (screenshot: xwd -root -display $DISPLAY | convert xwd:- shot.png)"
fi

echo "run: launcher data in $appdir (log: $appdir/logs/launcher.log), client folder $client"
/usr/lib/wine/wine64 "$build/win64/launcher/launcher.exe" "${args[@]}" &
launcher=$!
pids+=("$launcher")
status=0
wait "$launcher" || status=$?
echo "run: the launcher ended with status $status"
exit "$status"
