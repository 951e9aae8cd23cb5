#!/usr/bin/env bash
# VelmoraZip against Info-ZIP zip -5 and 7z -tzip -mx=5: one list of 2,000 files of mixed text and
# binary data (about 1 GB), generated under /tmp and removed afterwards. Prints wall time, archive
# size and peak memory of each tool (best of ROUNDS runs, files in the page cache), the ratios to
# zip, and VelmoraZip's peak memory on one small file and on one 1 GB file.
# VELMORAZIP: the program (default build/main/bin/VelmoraZip); COUNT, TOTAL, ROUNDS as named.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${VELMORAZIP:-$top/build/main/bin/VelmoraZip}
count=${COUNT:-2000}
total=${TOTAL:-1000000000}
rounds=${ROUNDS:-3}
[ -x "$exe" ] || { echo "no $exe (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/velmorazip_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$top/bench/velmorazip_files.py" "$work/files" "$count" "$total"
cd "$work/files"
ls > "$work/list.txt"
cat -- * > /dev/null

# measure NAME STDIN ARCHIVE COMMAND...: best wall time and its peak RSS over the rounds.
declare -A secs size rss
measure() {
  local name=$1 input=$2 archive=$3; shift 3
  local best= bestkb=
  for ((r = 0; r < rounds; r++)); do
    rm -f "$archive"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" < "$input" > /dev/null
    read -r t kb < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; bestkb=$kb; fi
  done
  unzip -tq "$archive" > /dev/null
  secs[$name]=$best; rss[$name]=$bestkb; size[$name]=$(stat -c %s "$archive")
}

measure VelmoraZip /dev/null "$work/v.zip" "$exe" "$work/v.zip" "$work/list.txt"
measure "zip -5" "$work/list.txt" "$work/z.zip" zip -5 -q -@ "$work/z.zip"
measure "7z -mx=5" /dev/null "$work/s.zip" 7z a -tzip -mx=5 "$work/s.zip" "@$work/list.txt"

echo "$(wc -l < "$work/list.txt") files, $(du -sb . | cut -f1) bytes; $(nproc) CPUs, $(date -u +%F)"
printf '%-12s %10s %14s %12s %10s %10s\n' tool seconds "archive bytes" "peak KB" "time/zip" "size/zip"
for t in VelmoraZip "zip -5" "7z -mx=5"; do
  printf '%-12s %10s %14s %12s %10.3f %10.4f\n' "$t" "${secs[$t]}" "${size[$t]}" "${rss[$t]}" \
    "$(awk "BEGIN{print ${secs[$t]} / ${secs[zip -5]}}")" "$(awk "BEGIN{print ${size[$t]} / ${size[zip -5]}}")"
done

# Peak memory does not grow with the file: one 1 MB file against one 1 GB file.
cat -- * > "$work/one_big"
head -c 1000000 "$work/one_big" > "$work/one_small"
for f in one_small one_big; do
  echo "$work/$f" > "$work/one.lst"
  /usr/bin/time -f "%M" -o "$work/time" "$exe" "$work/one.zip" "$work/one.lst" < /dev/null > /dev/null
  echo "VelmoraZip peak KB, one file of $(stat -c %s "$work/$f") bytes: $(cat "$work/time")"
done
