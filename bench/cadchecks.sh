#!/usr/bin/env bash
# The CAD-standards report input (WriteCadCheckSheet with every check that has an evaluator
# selected: per drawing one sheetprobe run, one stampfind run and the fourteen evaluators over
# their outputs) against a shell loop running the same sheetprobe and stampfind commands, over 50
# and 500 built drawings (three references, twenty levels, a watermark and 200 elements each).
# Best wall time of $ROUNDS rounds (default 3), the two taking turns. BIN: the folder holding
# sheetprobe, stampfind and cadchecks_bench (default build/main/bin).
set -euo pipefail
NAME=cadchecks
source "$(dirname "$0")/common.sh"
work=$(mktemp -d /tmp/cadchecks_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
temp=$work/prefix/drive_c/Temp
mkdir -p "$work/prefix/drive_c/Corvane/sys" "$work/prefix/drive_c/submittal/System" "$work/loop"
cp "$bin/sheetprobe" "$work/prefix/drive_c/Corvane/sys/sheetprobe"
cp "$bin/stampfind" "$work/prefix/drive_c/submittal/System/stampfind"
export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg
# The runner waits on each child itself; the scale shortens only the fixed 400 ms close at the end.
export CORVANE_SLEEP_SCALE=0.01
"$bin/cadchecks_bench" build 500 "$work"

loop() {  # the same two programs over the first $1 drawings, outputs in a folder of their own
  local n=$1 k=0
  rm -f "$work"/loop/*
  while IFS= read -r line && [ "$k" -lt "$n" ]; do
    f=${line##*\\}
    TEMP=$temp "$bin/sheetprobe" "$temp/$f" -1 0 0 0 "$work/loop/${f%.*}_ref.txt" >/dev/null
    TEMP=$temp "$bin/stampfind" "$temp/$f" "$work/loop/${f%.*}_wms.txt" || true
    k=$((k + 1))
  done <"$temp/files.txt"
}

printf "machine: %s, %s cores; %s; load %s\n" "$(uname -m)" "$(nproc)" "$(date -u +%Y-%m-%d)" "$(load_average)"
declare -A mod peer
for n in 50 500; do
  mod[$n]=
  peer[$n]=
  for _ in $(seq "$rounds"); do
    mod[$n]=$(lower "${mod[$n]}" "$("$bin/cadchecks_bench" run "$n" "$work")")
    s=$(now); loop "$n"; e=$(now)
    peer[$n]=$(lower "${peer[$n]}" "$(echo "$e - $s" | bc -l)")
  done
  printf "%4d drawings: WriteCadCheckSheet %7.2f s (%.1f ms each), shell loop %7.2f s (%.1f ms each), ratio %.2f\n" \
    "$n" "${mod[$n]}" "$(awk -v a="${mod[$n]}" -v n="$n" 'BEGIN { print a / n * 1000 }')" "${peer[$n]}" \
    "$(awk -v a="${peer[$n]}" -v n="$n" 'BEGIN { print a / n * 1000 }')" \
    "$(awk -v a="${mod[$n]}" -v b="${peer[$n]}" 'BEGIN { print a / b }')"
done
awk -v a="${mod[50]}" -v b="${mod[500]}" 'BEGIN { printf "growth 500/50: %.1fx for 10x drawings\n", b / a }'
rows=$(grep -cE '^(\[r\])?(Complete|Incomplete)$' "$temp/xlsinput.txt" || true)
[ "$rows" -eq 500 ] || { echo "cadchecks: the last input holds $rows drawing rows, not 500" >&2; exit 1; }
