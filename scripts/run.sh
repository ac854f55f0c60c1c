#!/bin/bash
# make run: the win64 launcher under Wine, with its own data folder under build/run/,
# against a local update server that serves a signed sample release of
# testing/sample-client/ whose game executable is the fake game client, and a local website
# that serves the feed of testing/sample-feed/. FAKE=1 runs it with the fake updater instead
# (no update server).
# The window goes to $DISPLAY when it is set, else to a private Xvfb display.
#   scripts/run.sh            (make run)
#   FAKE=1 scripts/run.sh     (make run FAKE=1)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
run="$build/run"
fake="${FAKE:-0}"

source "$root/scripts/wine-env.sh"

# What make run needs: the packages and the Wine prefix, the win64 launcher and the fake
# game client, and the native release tools.
[[ -f "$WINEPREFIX/.launcher-ready" ]] || "$root/scripts/setup.sh"
[[ -f "$build/win64/build.ninja" ]] || make -C "$root" --no-print-directory "$build/win64/build.ninja"
[[ -f "$build/linux/build.ninja" ]] || make -C "$root" --no-print-directory "$build/linux/build.ninja"
echo "run: building the win64 launcher, the fake game client and the release tools"
ninja -C "$build/win64" launcher fake_game_client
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
  # Its game executable is already the fake game client, so that FAKE=1 starts a game too.
  mkdir -p "$client/bin32"
  cp "$build/win64/testing/fake_game_client.exe" "$client/bin32/quelmark.exe"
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

# Starts test_server_cmd serving a folder on a port; what names it in the messages.
serve() {
  local folder="$1" what="$2" port="$3" url="$run/$2.url"
  rm -f "$url"
  "$build/linux/testing/release/test_server_cmd" --root "$folder" --port "$port" > "$url" &
  pids+=($!)
  for _ in $(seq 50); do [[ -s "$url" ]] && break; sleep 0.1; done
  [[ -s "$url" ]] || { echo "run: the $what server did not start (port $port in use?)" >&2; exit 1; }
  echo "run: $what server $(cat "$url") serving $folder"
}

# The addresses of the built-in development configuration.
config="$root/launcher/config/dev-config.json"
read -r update_port site_port channel < <(python3 - "$config" <<'EOF'
import json, sys, urllib.parse
c = json.load(open(sys.argv[1]))
print(urllib.parse.urlparse(c["updateURL"]).port, urllib.parse.urlparse(c["siteURL"]).port,
      c["clientChannel"].strip("/"))
EOF
)

# The website: the feed at the configuration's feed path (testing/sample-feed/ mirrors it).
serve "$root/testing/sample-feed" site "$site_port"

args=(-appdir "$(winpath "$appdir")")
if [[ "$fake" == "1" ]]; then
  echo "run: fake updater (no update server)"
  args+=(-fake-update)
else
  # The sample client with the fake game client as its game executable: signed in, the
  # launcher starts it with the ticket.
  rm -rf "$run/server" "$run/release-src"
  cp -r "$root/testing/sample-client" "$run/release-src"
  cp "$build/win64/testing/fake_game_client.exe" "$run/release-src/bin32/quelmark.exe"
  "$build/linux/testing/release/release_build" --src "$run/release-src" --out "$run/server/$channel" \
    --channel "$channel" --version 1.0.0 --sequence 1 --ignore README.md
  serve "$run/server" update "$update_port"
fi

# The fake game client writes what it received (the login and the password's digest, never
# the password) where the launcher's environment says, and runs on for a few seconds.
ticket="$run/game-ticket.txt"
rm -f "$ticket"
export FAKE_CLIENT_RECORD="$(winpath "$ticket")" FAKE_CLIENT_STAY=5000
(
  while [[ ! -s "$ticket" ]]; do sleep 0.5; done
  sleep 0.5
  echo "run: the game client started and took the ticket ($ticket)"
) &
pids+=($!)

if [[ -n "${DISPLAY:-}" ]]; then
  echo "run: on display $DISPLAY"
else
  private_xvfb
  pids+=("$XVFB_PID")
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
