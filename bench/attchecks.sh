#!/usr/bin/env bash
# "Check attributes" on a folder of PAIRS native/published pairs (a tenth to fix) against the same
# reads, comparisons and writes as bare prepared SQL on the same connection; prints both and the
# ratio for each size. ATTCHECKS_BENCH (default build/main/bin/attchecks_bench), ROUNDS (3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench=${ATTCHECKS_BENCH:-$top/build/main/bin/attchecks_bench}
[ -x "$bench" ] || { echo "attchecks.sh: $bench is missing (target attchecks_bench)" >&2; exit 1; }
if [ $# -eq 0 ]; then set -- 1000 10000; fi
"$bench" "$@" 2>/dev/null
