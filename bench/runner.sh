#!/usr/bin/env bash
# The time RunAndWait adds to its child's own run against a plain fork/exec/wait loop, for a
# child that exits at once and one that runs CHILD_MS (default 50) ms, RUNS (default 200) each.
# RUNNER_BENCH: the program (default build/main/bin/runner_bench, target runner_bench).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${RUNNER_BENCH:-$top/build/main/bin/runner_bench}
[ -x "$exe" ] || { echo "no $exe (build the runner_bench target first)" >&2; exit 1; }
"$exe" "${RUNS:-200}" "${CHILD_MS:-50}"
