#!/bin/bash
# Installs what the build and the tests need and prepares the Wine prefix.
# Idempotent: a second run installs nothing and leaves an existing prefix alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build python3 pkg-config
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  libgcrypt20-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  nlohmann-json3-dev libfmt-dev libstb-dev libcurl4-openssl-dev
  googletest libbenchmark-dev
  clang-19 libclang-rt-19-dev
  wine wine64 xvfb xauth fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: packages present"
fi

# The Wine prefix belongs to the build tree: tests never touch a user's own prefix.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/.launcher-ready" ]]; then
  echo "setup: creating Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # A fresh prefix has no Windows fonts: map the families the launcher asks for.
  reg="$WINEPREFIX/fonts.reg"
  {
    echo 'REGEDIT4'
    echo ''
    echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
    echo '"Segoe UI"="DejaVu Sans"'
    echo '"Segoe UI Semibold"="DejaVu Sans"'
    echo '"Microsoft Sans Serif"="DejaVu Sans"'
    echo '"Tahoma"="DejaVu Sans"'
    echo '"Palatino Linotype"="DejaVu Serif"'
    echo '"Cambria"="DejaVu Serif"'
    echo '"Georgia"="DejaVu Serif"'
  } >"$reg"
  /usr/lib/wine/wine64 regedit /S "$reg" >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.launcher-ready"
else
  echo "setup: Wine prefix ready"
fi
