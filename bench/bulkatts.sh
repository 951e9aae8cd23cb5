#!/usr/bin/env bash
# "Bulk Attribute Update" of DOCS documents of one folder with three ticked attributes against the
# client's bare pending-update path; prints both and the ratio for each size.
# BULKATTS_BENCH (default build/main/bin/bulkatts_bench), ROUNDS (3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench=${BULKATTS_BENCH:-$top/build/main/bin/bulkatts_bench}
[ -x "$bench" ] || { echo "bulkatts.sh: $bench is missing (target bulkatts_bench)" >&2; exit 1; }
if [ $# -eq 0 ]; then set -- 1000 10000; fi
"$bench" "$@" 2>/dev/null
