#!/usr/bin/env bash
# "Check attributes" on a folder of PAIRS native/published pairs (a tenth to fix) against the same
# reads, comparisons and writes as bare prepared SQL on the same connection; prints both and the
# ratio for each size. ATTCHECKS_BENCH (default $BIN/attchecks_bench, BIN build/main/bin), ROUNDS (3).
set -euo pipefail
NAME=attchecks
[ -z "${ATTCHECKS_BENCH:-}" ] || : "${BIN:=$(dirname "$ATTCHECKS_BENCH")}"
source "$(dirname "$0")/common.sh"
bench=${ATTCHECKS_BENCH:-$bin/attchecks_bench}
[ -x "$bench" ] || { echo "attchecks.sh: $bench is missing (target attchecks_bench)" >&2; exit 1; }
if [ $# -eq 0 ]; then set -- 1000 10000; fi
"$bench" "$@" 2>/dev/null
