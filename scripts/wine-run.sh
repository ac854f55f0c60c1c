#!/bin/bash
# Runs one Windows executable under the 64-bit Wine loader with the build's own prefix.
# Used by CTest as the cross-compiling emulator, and by hand: scripts/wine-run.sh prog.exe args...
set -e
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/wine-env.sh"
exec /usr/lib/wine/wine64 "$@"
