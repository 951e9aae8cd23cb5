#!/usr/bin/env bash
# The equipment register: numbering and creating the next entry in a register of ENTRIES entries,
# and the existing-records list, against the same look-ups and writes as bare prepared SQL on the
# same connection; prints both and the ratio for each size. EQUIPMENT_BENCH (default
# $BIN/equipment_bench, BIN build/main/bin), ROUNDS (3), STEPS (50 entries a run).
set -euo pipefail
NAME=equipment
[ -z "${EQUIPMENT_BENCH:-}" ] || : "${BIN:=$(dirname "$EQUIPMENT_BENCH")}"
source "$(dirname "$0")/common.sh"
bench=${EQUIPMENT_BENCH:-$bin/equipment_bench}
[ -x "$bench" ] || { echo "equipment.sh: $bench is missing (target equipment_bench)" >&2; exit 1; }
if [ $# -eq 0 ]; then set -- 1000 10000; fi
"$bench" "$@"
