#!/usr/bin/env bash
# VelmoraZip against Info-ZIP zip -5 and 7z -tzip -mx=5: one list of 2,000 files of mixed text and
# binary data (about 1 GB), generated under /tmp and removed afterwards. Prints wall and CPU time,
# archive size and peak memory of each tool (best of ROUNDS runs, files in the page cache), the
# ratios to zip, and VelmoraZip's peak memory on one small file and on one 1 GB file.
# VELMORAZIP: the program (default build/main/bin/VelmoraZip); COUNT, TOTAL, ROUNDS as named.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${VELMORAZIP:-$top/build/main/bin/VelmoraZip}
count=${COUNT:-2000}
total=${TOTAL:-1000000000}
rounds=${ROUNDS:-3}
[ -x "$exe" ] || { echo "no $exe (build it first)" >&2; exit 1; }
exe=$(realpath "$exe")   # the runs below work in the folder of the generated files

work=$(mktemp -d /tmp/velmorazip_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$top/bench/velmorazip_files.py" "$work/files" "$count" "$total"
cd "$work/files"
ls > "$work/list.txt"
cat -- * > /dev/null

# One run of a tool: wall seconds, CPU seconds (user + system) and peak RSS. The tools take turns
# round by round, so a busy spell on the machine does not fall on one tool alone; each keeps its
# best round.
declare -A wall cpu rss size
run() {
  local name=$1 input=$2 archive=$3; shift 3
  rm -f "$archive"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" < "$input" > /dev/null
  read -r t u s kb < "$work/time"
  local c; c=$(awk "BEGIN{print $u + $s}")
  if [ -z "${wall[$name]:-}" ] || awk "BEGIN{exit !($t < ${wall[$name]})}"; then wall[$name]=$t; fi
  if [ -z "${cpu[$name]:-}" ] || awk "BEGIN{exit !($c < ${cpu[$name]})}"; then cpu[$name]=$c; fi
  if [ -z "${rss[$name]:-}" ] || [ "$kb" -gt "${rss[$name]}" ]; then rss[$name]=$kb; fi
  size[$name]=$(stat -c %s "$archive")
}
for ((r = 0; r < rounds; r++)); do
  run VelmoraZip /dev/null "$work/v.zip" "$exe" "$work/v.zip" "$work/list.txt"
  run "zip -5" "$work/list.txt" "$work/z.zip" zip -5 -q -@ "$work/z.zip"
  run "7z -mx=5" /dev/null "$work/s.zip" 7z a -tzip -mx=5 "$work/s.zip" "@$work/list.txt"
done
for a in v z s; do unzip -tq "$work/$a.zip" > /dev/null; done

echo "$(wc -l < "$work/list.txt") files, $(du -sb . | cut -f1) bytes; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%F)"
printf '%-12s %9s %9s %14s %10s %9s %9s %9s\n' tool wall-s cpu-s "archive bytes" "peak KB" wall/zip cpu/zip size/zip
z="zip -5"
for t in VelmoraZip "zip -5" "7z -mx=5"; do
  printf '%-12s %9s %9s %14s %10s %9.3f %9.3f %9.4f\n' "$t" "${wall[$t]}" "${cpu[$t]}" "${size[$t]}" "${rss[$t]}" \
    "$(awk "BEGIN{print ${wall[$t]} / ${wall[$z]}}")" "$(awk "BEGIN{print ${cpu[$t]} / ${cpu[$z]}}")" \
    "$(awk "BEGIN{print ${size[$t]} / ${size[$z]}}")"
done

# Peak memory does not grow with the file: one 1 MB file against one 1 GB file.
cat -- * > "$work/one_big"
head -c 1000000 "$work/one_big" > "$work/one_small"
for f in one_small one_big; do
  echo "$work/$f" > "$work/one.lst"
  /usr/bin/time -f "%M" -o "$work/time" "$exe" "$work/one.zip" "$work/one.lst" < /dev/null > /dev/null
  echo "VelmoraZip peak KB, one file of $(stat -c %s "$work/$f") bytes: $(cat "$work/time")"
done
