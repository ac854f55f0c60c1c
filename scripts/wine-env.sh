# Sourced by the scripts that run Windows programs (with $root set to the repository): the
# build's own Wine prefix (made by setup.sh), no debug channels, and no Mono or Gecko
# installers. The debug channels and overrides may be set by the caller.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
