#!/usr/bin/env bash
# ThreadSanitizer runs of the code that shares memory between threads: the
# runtime kit, SSH tunnels, the session core and the HTTP client under the
# Snowflake session.
#
#   scripts/tsan.sh build         configure and build those test programs
#                                 into ./build-tsan (or $QUILVANE_TSAN_DIR),
#                                 taking ready-built areas from the main
#                                 tree in $QUILVANE_MAIN_DIR when set
#   scripts/tsan.sh run NAME ...  run test_NAME from that tree with the given
#                                 GoogleTest arguments
#
# Only those programs are built (no app, no benchmarks) to keep CI short.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${QUILVANE_TSAN_DIR:-$here/build-tsan}

case "${1:-}" in
build)
  # With the main tree built (QUILVANE_MAIN_DIR), the text areas are linked
  # from it rather than built again.
  main=""
  if [ -n "${QUILVANE_MAIN_DIR:-}" ] && [ -f "$QUILVANE_MAIN_DIR/src/libq_sql_text.a" ]; then
    main=$QUILVANE_MAIN_DIR
  fi
  if [ ! -f "$tree/build.ninja" ] ||
     ! grep -qxF "QUILVANE_MAIN_TREE:STRING=$main" "$tree/CMakeCache.txt"; then
    cmake -S "$here" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILVANE_BENCH=OFF -DQUILVANE_TSAN_TREE=ON "-DQUILVANE_MAIN_TREE:STRING=$main" \
      -DCMAKE_C_FLAGS=-fsanitize=thread "-DCMAKE_CXX_FLAGS=-fsanitize=thread -Wno-tsan" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  fi
  cmake --build "$tree" --target test_rt test_ssh test_db_core test_snowflake -- "${@:2}"
  ;;
run)
  name=${2:?which test program}
  shift 2
  # DuckDB's library is not instrumented: reports about its own memory are
  # noise, and tests/tsan.supp drops them.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp ${TSAN_OPTIONS:-}"
  exec "$tree/tests/test_$name" "$@"
  ;;
*)
  echo "usage: $0 build [ninja args] | run NAME [gtest args]" >&2
  exit 2
  ;;
esac
