#!/usr/bin/env bash
# "Bulk Attribute Update" of DOCS documents of one folder with three ticked attributes against the
# client's bare pending-update path; prints both and the ratio for each size.
# BULKATTS_BENCH (default $BIN/bulkatts_bench, BIN build/main/bin), ROUNDS (3).
set -euo pipefail
NAME=bulkatts
[ -z "${BULKATTS_BENCH:-}" ] || : "${BIN:=$(dirname "$BULKATTS_BENCH")}"
source "$(dirname "$0")/common.sh"
bench=${BULKATTS_BENCH:-$bin/bulkatts_bench}
[ -x "$bench" ] || { echo "bulkatts.sh: $bench is missing (target bulkatts_bench)" >&2; exit 1; }
if [ $# -eq 0 ]; then set -- 1000 10000; fi
"$bench" "$@" 2>/dev/null
