#!/bin/bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each briefly over its seed
# corpus. Usage: scripts/fuzz.sh [seconds per target, default 30]
#
# Needs a clang whose C++23 mode compiles <expected> with the system's libstdc++ (clang 16
# or newer with libstdc++ 12); with an older clang it says so and skips, successfully.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
build="$root/build/fuzz"

pick_clang() {
  for v in 19 18 17 16 15 ""; do
    local cxx="clang++${v:+-$v}" cc="clang${v:+-$v}"
    if command -v "$cxx" >/dev/null && command -v "$cc" >/dev/null; then
      echo "$cc $cxx"
      return 0
    fi
  done
  return 1
}

if ! read -r CC CXX < <(pick_clang); then
  echo "fuzz: skipped: no clang found (install clang to fuzz)"
  exit 0
fi

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
cat >"$probe/probe.cpp" <<'CPP'
#include <expected>
#include <cstdint>
#include <cstddef>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  std::expected<int, int> e = 1;
  return *e - 1;
}
CPP
if ! "$CXX" -std=c++2b -c "$probe/probe.cpp" -o "$probe/probe.o" 2>"$probe/err.txt"; then
  echo "fuzz: skipped: $("$CXX" --version | head -1) cannot compile std::expected in C++23 mode"
  echo "fuzz: (libstdc++'s <expected> needs C++20 concepts of clang 16 or newer); first error:"
  grep -m1 'error' "$probe/err.txt" | sed 's/^/fuzz:   /' || true
  exit 0
fi
if ! "$CXX" -std=c++2b -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/err.txt"; then
  echo "fuzz: skipped: $CXX cannot link with -fsanitize=fuzzer (libFuzzer missing)"
  exit 0
fi

echo "fuzz: configuring $build with $CXX"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DLAUNCHER_FUZZ=ON -DLAUNCHER_TESTS=OFF >/dev/null
targets=(manifest_fuzz feed_fuzz settings_fuzz gamecfg_fuzz)
echo "fuzz: building ${targets[*]}"
ninja -C "$build" -j4 "${targets[@]}"

# The targets run side by side, as many at a time as there are cores, each with its own
# log; a target that finds something fails the run, its log's end printed.
jobs="$(nproc)"
run_one() {
  local target="$1" name="${1%_fuzz}"
  # Seeds are copied so that the corpus the fuzzer grows stays out of the source tree.
  local work="$build/corpus/$name"
  mkdir -p "$work"
  cp -n "$root"/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=10 "$work" >"$build/$target.log" 2>&1
}
status=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    echo "fuzz: running $target for ${seconds}s"
    run_one "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    target="${batch[$i]}"
    if wait "${pids[$i]}"; then
      echo "fuzz: $target found nothing"
    else
      echo "fuzz: $target failed:"
      tail -40 "$build/$target.log"
      status=1
    fi
  done
done
exit $status
