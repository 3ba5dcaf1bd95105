#!/bin/sh
# Our SQL formatter beside the npm sql-formatter on the same 1 MB script.
# sql-formatter is installed into bench/sql-formatter/node_modules (ignored
# by git); it is a speed baseline only, never a dependency of the program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_sql_format -j4 >/dev/null
echo "quilvane sql_format:"
"$build/bench/bench_sql_format" --benchmark_min_time=1 2>/dev/null | grep format_script

if [ ! -d "$here/sql-formatter/node_modules/sql-formatter" ]; then
  (cd "$here/sql-formatter" && npm install --no-audit --no-fund --ignore-scripts >/dev/null)
fi
node "$here/sql-formatter/bench.js"
