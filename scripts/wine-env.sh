# Sourced by the scripts that run Windows programs (with $root set to the repository): the
# build's own Wine prefix (made by setup.sh), no debug channels, and no Mono or Gecko
# installers. The debug channels and overrides may be set by the caller.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Starts a private Xvfb display (1920x1080) whose number the server picks itself, so two
# runs side by side never race for one free number; exports DISPLAY and sets XVFB_PID.
private_xvfb() {
  local dir
  dir="$(mktemp -d)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -s "$dir/display" ]] && break; sleep 0.1; done
  if [[ ! -s "$dir/display" ]]; then
    rm -rf "$dir"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
  rm -rf "$dir"
}
