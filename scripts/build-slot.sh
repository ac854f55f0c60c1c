#!/bin/bash
# Runs one compile of the build (CMake puts this script in front of every compile command)
# once it holds one of LAUNCHER_BUILD_SLOTS slots, lock files in LAUNCHER_BUILD_SLOT_DIR.
# `make build` runs the three trees' ninjas side by side, each allowed every core; the
# slots they share keep the compiles of all three at one a core, so that no core idles
# while the last tree builds alone and the memory holds what runs. Without the two
# variables (a plain ninja) the command runs at once.
#   scripts/build-slot.sh compiler args...
slots="${LAUNCHER_BUILD_SLOTS:-0}"
dir="${LAUNCHER_BUILD_SLOT_DIR:-}"
if [[ ! "$slots" =~ ^[1-9][0-9]*$ || -z "$dir" ]]; then
  exec "$@"
fi
mkdir -p "$dir"
# A free slot if there is one; else a wait on one slot at a time, each in its turn, so that
# the waiting compiles do not spin. The lock goes with this process's end.
first=$(( $$ % slots ))
for ((round = 0; ; round++)); do
  for ((k = 0; k < slots; k++)); do
    i=$(( (first + k) % slots ))
    exec {fd}>"$dir/slot$i"
    if (( round == 0 )); then
      flock -n "$fd" && break 2
    else
      flock -w 0.5 "$fd" && break 2
    fi
    exec {fd}>&-
  done
done
"$@"
