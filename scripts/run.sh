#!/bin/bash
# make run, make shots: the win64 launcher under Wine, with its own data folder under
# build/run/, against local stand-ins for the game server's services on the addresses of the
# development configuration: the website with the feed of testing/sample-feed/, the update
# server with the sample releases of the client (scripts/run_sample.py; their game executable
# is the fake game client), and a login server that accepts the status probe.
#   scripts/run.sh              make run: the launcher; Ctrl+C ends it and the servers
#   FAKE=1 scripts/run.sh       make run FAKE=1: with the fake updater (no update server)
#   ARGS="..." scripts/run.sh   make run ARGS="...": further launcher flags (launcher.exe -h)
#   scripts/run.sh publish      while make run runs: publishes release 1.1.0 of the sample
#                               client, found by the launcher's next update check
#   scripts/run.sh shots        make shots: the self-test's captures into build/shots/
# The window goes to $DISPLAY when it is set, else to a private Xvfb display. JOBS caps the
# build's parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
run="$build/run"
releases="$run/releases"
fake="${FAKE:-0}"
jobs="${JOBS:-$(nproc)}"
read -ra extra <<<"${ARGS:-}"
command="${1:-run}"

source "$root/scripts/wine-env.sh"

# A Windows path for a folder of this machine (Wine maps / to drive Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The release the update server serves: build/run/server/client links to one of them.
served="$run/server/client"
publish() {
  local version="$1"
  [[ -f "$releases/$version/manifest.json" ]] || { echo "run: no release $version in $releases (make run makes it)" >&2; exit 1; }
  mkdir -p "$run/server"
  # A new link moved over the old one: a request sees one release or the other.
  ln -sfn "../releases/$version" "$served.new"
  mv -T "$served.new" "$served"
}

if [[ "$command" == "publish" ]]; then
  publish 1.1.0
  echo "run: release 1.1.0 of the sample client published; the launcher finds it at its next check" \
    "(Updates page: \"Check for updates\", or the tray menu)"
  exit 0
fi
[[ "$command" == "run" || "$command" == "shots" ]] || { echo "usage: scripts/run.sh [run|publish|shots]" >&2; exit 2; }

# What is needed: the packages and the Wine prefix, the win64 launcher and (for make run) the
# fake game client, and the native release tools in a small optimised tree of their own.
[[ -f "$WINEPREFIX/.launcher-ready" ]] || "$root/scripts/setup.sh"
[[ -f "$build/win64/build.ninja" ]] || make -C "$root" --no-print-directory "$build/win64/build.ninja" >/dev/null
if [[ "$command" == "shots" ]]; then
  echo "run: building the win64 launcher (build/win64)"
  ninja -C "$build/win64" -j "$jobs" launcher
else
  [[ -f "$build/tools/build.ninja" ]] || make -C "$root" --no-print-directory "$build/tools/build.ninja" >/dev/null
  echo "run: building the win64 launcher and fake game client (build/win64), the release tools (build/tools)"
  ninja -C "$build/win64" -j "$jobs" launcher fake_game_client
  ninja -C "$build/tools" -j "$jobs" release_build test_server_cmd
fi

# Ends what this script started, the last first: the launcher before the display it draws
# on, which goes only once the launcher has gone.
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The window's display: $DISPLAY, else a private Xvfb (always for the self-test, whose screen
# copies would take in whatever covers the window on a desktop).
on_display() {
  if [[ -n "${DISPLAY:-}" && "$command" == "run" ]]; then
    echo "run: on display $DISPLAY"
    return
  fi
  private_xvfb
  pids+=("$XVFB_PID")
  [[ "$command" == "run" ]] || return 0
  echo "run: on a private Xvfb display $DISPLAY, which nothing shows: to look at it,"
  echo "run:   scripts/xshot.py $DISPLAY shot.png      saves a picture of the screen"
  echo "run:   x11vnc -display $DISPLAY -localhost    (package x11vnc) for a VNC viewer on port 5900"
}

launcher_exe="$build/win64/launcher/launcher.exe"

if [[ "$command" == "shots" ]]; then
  shots="$build/shots"
  rm -rf "$shots"
  mkdir -p "$shots"
  on_display
  echo "run: the self-test into $shots"
  status=0
  /usr/lib/wine/wine64 "$launcher_exe" -shot "$(winpath "$shots")" "${extra[@]}" || status=$?
  echo "run: the self-test ended with status $status: $(find "$shots" -name '*.png' | wc -l) captures in $shots" \
    "(its logs: $(cd "$shots" && ls -- *.log 2>/dev/null | paste -sd ' '))"
  exit "$status"
fi

appdir="$run/appdir"
client="$run/client"
mkdir -p "$appdir" "$client"
fake_client="$build/win64/testing/fake_game_client.exe"
if [[ ! -f "$client/game_pak" ]]; then
  # An older client than the sample release: the launcher finds it and offers the update.
  # Its game executable is already the fake game client, so that FAKE=1 starts a game too.
  mkdir -p "$client/bin32"
  cp "$fake_client" "$client/bin32/quelmark.exe"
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

# Starts a stand-in server (a command that prints its address once it listens) in the
# background; what names it in the messages, after that the command's own words.
serve() {
  local what="$1" address="$run/$1.address"
  shift 2
  rm -f "$address"
  "$@" >"$address" &
  pids+=($!)
  for _ in $(seq 50); do [[ -s "$address" ]] && break; sleep 0.1; done
  [[ -s "$address" ]] || { echo "run: the $what server did not start (is its port in use?)" >&2; exit 1; }
}

# The addresses of the built-in development configuration.
config="$root/launcher/config/dev-config.json"
read -r update_port site_port login_port < <(python3 - "$config" <<'EOF'
import json, sys, urllib.parse
c = json.load(open(sys.argv[1]))
print(urllib.parse.urlparse(c["updateURL"]).port, urllib.parse.urlparse(c["siteURL"]).port, c["loginPort"])
EOF
)
tools="$build/tools/testing/release"

# The website: the feed at the configuration's feed path (testing/sample-feed/ mirrors it).
serve site -- "$tools/test_server_cmd" --root "$root/testing/sample-feed" --port "$site_port"
echo "run: website $(cat "$run/site.address") serving testing/sample-feed/"
serve login -- python3 "$root/scripts/run_sample.py" login --port "$login_port"
echo "run: login server $(cat "$run/login.address") (a stand-in that only accepts the status probe)"

args=(-appdir "$(winpath "$appdir")")
if [[ "$fake" == "1" ]]; then
  echo "run: fake updater (no update server)"
  args+=(-fake-update)
else
  # The sample releases, made once and kept until their inputs change. The served one stays
  # what it was, so a client that installed 1.1.0 is never offered the older 1.0.0.
  stamp="$(cat "$fake_client" "$root/scripts/run_sample.py" "$tools/release_build" | sha256sum | cut -c1-16)"
  if [[ "$(cat "$releases/stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "run: making the sample releases 1.0.0 and 1.1.0 of the client (once) in $releases"
    was="$(basename "$(readlink "$served" 2>/dev/null)")"
    rm -rf "$releases" "$run/server"
    python3 "$root/scripts/run_sample.py" releases "$releases" --exe "$fake_client" \
      --release-build "$tools/release_build" | sed 's/^/run:   /'
    echo "$stamp" >"$releases/stamp"
    [[ -z "$was" ]] || publish "$was"
  fi
  [[ -e "$served" ]] || publish 1.0.0
  serve update -- "$tools/test_server_cmd" --root "$run/server" --port "$update_port"
  version="$(basename "$(readlink "$served")")"
  echo "run: update server $(cat "$run/update.address") serving release $version of the sample client"
  [[ "$version" != 1.0.0 ]] || echo "run: \"scripts/run.sh publish\" publishes the update 1.1.0 while the launcher runs"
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

on_display
echo "run: launcher data in $appdir (log: $appdir/logs/launcher.log), client folder $client"
echo "run: the close button hides the launcher to the tray; Exit in the tray's menu or Ctrl+C here ends it"
/usr/lib/wine/wine64 "$launcher_exe" "${args[@]}" "${extra[@]}" &
launcher=$!
pids+=("$launcher")
status=0
wait "$launcher" || status=$?
echo "run: the launcher ended with status $status"
exit "$status"
