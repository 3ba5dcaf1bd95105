#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: -L mql). Prints each phase's time and the ten slowest tests
# at the end, so a growing build or test shows.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}

phases=()
started=$(date +%s)
phase() {  # phase NAME COMMAND...
  local t0=$SECONDS
  "${@:2}"
  phases+=("$(printf '%-10s %4d:%02d' "$1" $(((SECONDS - t0) / 60)) $(((SECONDS - t0) % 60)))")
}

phase setup "$here/scripts/setup.sh"
# The program and its tests only: benchmarks and screenshot programs are
# built by scripts/build.sh for those who run them.
phase build "$here/scripts/build.sh" --target all
# The ThreadSanitizer tree for the tsan label (ctest would build it too, but
# inside one test's time limit and beside other tests).
phase tsan env QUILVANE_TSAN_DIR="$build-tsan" QUILVANE_MAIN_DIR="$build" "$here/scripts/tsan.sh" build

log=$build/ctest-output.txt
t0=$SECONDS
set +e
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@") 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
phases+=("$(printf '%-10s %4d:%02d' tests $(((SECONDS - t0) / 60)) $(((SECONDS - t0) % 60)))")

echo
echo "Slowest tests:"
# (awk takes the first ten itself: a head closing the pipe would end the
# script with SIGPIPE under pipefail)
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+.* ([0-9.]+) sec$/\2 \1/p' "$log" |
  sort -rn | awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }'
echo "Phases:"
printf '  %s\n' "${phases[@]}"
printf '  %-10s %4d:%02d\n' total $((($(date +%s) - started) / 60)) $((($(date +%s) - started) % 60))
# ctest's own verdict last, where readers of the run look for it.
grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true
exit "$rc"
