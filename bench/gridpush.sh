#!/usr/bin/env bash
# gridpush against a bare xlwt script writing the same cells: ROWS rows of 30 cells (every tenth
# cell marked red, every 50th with a tip), at ROWS/10 and ROWS, each tool ROUNDS times (default 3),
# best wall time kept. Run: GRIDPUSH=build/main/bin/gridpush bench/gridpush.sh (ROWS default 20000;
# GRIDPUSH default $BIN/gridpush, BIN default build/main/bin).
set -euo pipefail
NAME=gridpush
[ -z "${GRIDPUSH:-}" ] || : "${BIN:=$(dirname "$GRIDPUSH")}"
source "$(dirname "$0")/common.sh"
gridpush=${GRIDPUSH:-$bin/gridpush}
rows=${ROWS:-20000}
work=$(mktemp -d /tmp/gridpush_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CORVANE_PREFIX="$work/prefix"
mkdir -p "$CORVANE_PREFIX/drive_c/Temp"
/usr/bin/python3 "$top/module/res/make_qa_templates.py" "$CORVANE_PREFIX/drive_c/Temp" > /dev/null

cat > "$work/bare.py" <<'PY'
import sys
import xlwt
lines = open(sys.argv[1], "rb").read().decode("cp1252").split("\n")[5:-1]
book = xlwt.Workbook()
sheet = book.add_sheet("Sheet1")
for i, text in enumerate(lines):
    if text:
        sheet.write(i // 30, i % 30, text)
book.save(sys.argv[2])
PY

best() {   # best of $rounds wall times in seconds of the command
  local b="" s e
  for _ in $(seq "$rounds"); do
    s=$(now); "$@" > /dev/null; e=$(now)
    b=$(lower "$b" "$(echo "$e - $s" | bc -l)")
  done
  echo "$b"
}

echo "$(nproc) CPUs, load $(load_average) at the start, $(date -u +%F)"
printf '| rows | gridpush s | bare xlwt s | gridpush / bare |\n|---:|---:|---:|---:|\n'
for n in $((rows / 10)) "$rows"; do
  cp "$CORVANE_PREFIX/drive_c/Temp/cadcheck_template.xl_" "$CORVANE_PREFIX/drive_c/Temp/r.xls"
  /usr/bin/python3 - "$CORVANE_PREFIX/drive_c/Temp/in.txt" "$n" <<'PY'
import sys
out = ["C:\\Temp\\r.xls", "1", "1", "2", "30"]
for r in range(int(sys.argv[2])):
    for c in range(30):
        k = r * 30 + c
        text = "cell %d-%d" % (r, c)
        if k % 10 == 0:
            text = "[r]" + text
        if k % 50 == 0:
            text += "%TIP%a tip"
        out.append(text)
open(sys.argv[1], "wb").write(("\n".join(out) + "\n").encode("cp1252"))
PY
  g=$(best "$gridpush" 'C:\Temp\in.txt')
  x=$(best /usr/bin/python3 "$work/bare.py" "$CORVANE_PREFIX/drive_c/Temp/in.txt" "$work/bare.xls")
  echo "$n $g $x" | awk '{printf "| %d | %.2f | %.2f | %.2f |\n", $1, $2, $3, $2 / $3}'
done
