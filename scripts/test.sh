#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: -L mql). Prints each phase's time and the ten slowest tests
# at the end, so a growing build or test shows.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}

# CI builds as a fresh machine would, with no compiler cache: an entry left
# by another checkout's build (a precompiled header naming that checkout's
# headers) can't reach its objects then.
if [ "${CI:-}" = true ]; then export CCACHE_DISABLE=1; fi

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
# The build's longest steps, from ninja's log: for each output its last
# run (a later build adds a line for what it did again), an edge with many
# outputs counted once. A step that ccache answered counts as short.
build_steps() {  # build_steps TREE LABEL COUNT
  [ -f "$1/.ninja_log" ] || return 0
  awk -F'\t' -v label="$2" -v count="$3" '
    NR > 1 && $4 !~ /verify_globs$/ { run[$4] = $1 "\t" $2 "\t" $5 }
    END {
      for (o in run) {
        if (seen[run[o]]++) continue
        split(run[o], f, "\t")
        ms = f[2] - f[1]; total += ms; n++
        if (count) printf "%.1f %s\n", ms / 1000, o | "sort -rn | head -n " count
      }
      close("sort -rn | head -n " count)
      printf "  %s: %d steps, %.1f min of steps in all\n", label, n, total / 60000
    }' "$1/.ninja_log"
}
echo "Longest build steps:"
build_steps "$build" build 10 | awk '/^  / { print; next } { printf "  %8.1f s  %s\n", $1, $2 }'
build_steps "$build-tsan" tsan 0
echo "Phases:"
printf '  %s\n' "${phases[@]}"
printf '  %-10s %4d:%02d\n' total $((($(date +%s) - started) / 60)) $((($(date +%s) - started) % 60))
# ctest's own verdict last, where readers of the run look for it.
grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true
exit "$rc"
