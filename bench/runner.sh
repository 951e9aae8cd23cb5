#!/usr/bin/env bash
# The time RunAndWait adds to its child's own run against a plain fork/exec/wait loop, for a
# child that exits at once and one that runs CHILD_MS (default 50) ms, RUNS (default 200) each.
# RUNNER_BENCH: the program (default $BIN/runner_bench, BIN build/main/bin; target runner_bench).
set -euo pipefail
NAME=runner
[ -z "${RUNNER_BENCH:-}" ] || : "${BIN:=$(dirname "$RUNNER_BENCH")}"
source "$(dirname "$0")/common.sh"
exe=${RUNNER_BENCH:-$bin/runner_bench}
[ -x "$exe" ] || { echo "no $exe (build the runner_bench target first)" >&2; exit 1; }
"$exe" "${RUNS:-200}" "${CHILD_MS:-50}"
