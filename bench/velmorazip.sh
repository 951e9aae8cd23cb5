#!/usr/bin/env bash
# VelmoraZip against Info-ZIP zip -5 and 7z -tzip -mx=5 on two lists generated under /tmp (removed
# afterwards): COUNT files of mixed text and binary data, TOTAL bytes in all (default 500 files,
# 250 MB), and SMALL_COUNT small files, SMALL_TOTAL bytes in all (default 20,000 files, 100 MB).
# VelmoraZip runs with its default thread count (every core) and with VELMORAZIP_THREADS=1. Prints
# wall and CPU time, archive size and peak memory of each (best of ROUNDS runs, files in the page
# cache), the ratios to zip and to 7z, whether the archives of 1 and N threads are the same bytes,
# and VelmoraZip's peak memory on one 1 MB file and on one 1 GB file.
# VELMORAZIP: the program (default $BIN/VelmoraZip, BIN default build/main/bin).
set -euo pipefail
NAME=velmorazip
[ -z "${VELMORAZIP:-}" ] || : "${BIN:=$(dirname "$VELMORAZIP")}"
source "$(dirname "$0")/common.sh"
exe=${VELMORAZIP:-$bin/VelmoraZip}
[ -x "$exe" ] || { echo "no $exe (build it first)" >&2; exit 1; }
exe=$(realpath "$exe")   # the runs below work in the folder of the generated files

work=$(mktemp -d /tmp/velmorazip_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "$(nproc) CPUs, load $(load_average) at the start, $(date -u +%F)"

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
  wall[$name]=$(lower "${wall[$name]:-}" "$t")
  cpu[$name]=$(lower "${cpu[$name]:-}" "$c")
  if [ -z "${rss[$name]:-}" ] || [ "$kb" -gt "${rss[$name]}" ]; then rss[$name]=$kb; fi
  size[$name]=$(stat -c %s "$archive")
}

# Packs one generated list with every tool and prints the table.
bench_list() {
  local label=$1 count=$2 total=$3 dir=$work/files_$1
  /usr/bin/python3 "$top/bench/velmorazip_files.py" "$dir" "$count" "$total"
  (cd "$dir" && ls > "$work/list.txt" && cat -- * > /dev/null)
  wall=() cpu=() rss=() size=()
  pushd "$dir" > /dev/null
  for ((r = 0; r < rounds; r++)); do
    run VelmoraZip /dev/null "$work/v.zip" "$exe" "$work/v.zip" "$work/list.txt"
    run "VelmoraZip/1" /dev/null "$work/v1.zip" env VELMORAZIP_THREADS=1 "$exe" "$work/v1.zip" "$work/list.txt"
    run "zip -5" "$work/list.txt" "$work/z.zip" zip -5 -q -@ "$work/z.zip"
    run "7z -mx=5" /dev/null "$work/s.zip" 7z a -tzip -mx=5 "$work/s.zip" "@$work/list.txt"
  done
  popd > /dev/null
  for a in v v1 z s; do unzip -tq "$work/$a.zip" > /dev/null; done
  local same=differ
  cmp -s "$work/v.zip" "$work/v1.zip" && same="the same bytes"
  echo
  echo "$label: $(wc -l < "$work/list.txt") files, $(du -sb "$dir" | cut -f1) bytes; load $(load_average) at the end"
  printf '%-13s %8s %8s %13s %9s %8s %8s %8s %9s\n' tool wall-s cpu-s "archive bytes" "peak KB" wall/zip wall/7z cpu/zip size/zip
  local z="zip -5" s="7z -mx=5"
  for t in VelmoraZip "VelmoraZip/1" "zip -5" "7z -mx=5"; do
    printf '%-13s %8s %8s %13s %9s %8.3f %8.3f %8.3f %9.4f\n' "$t" "${wall[$t]}" "${cpu[$t]}" "${size[$t]}" "${rss[$t]}" \
      "$(awk "BEGIN{print ${wall[$t]} / ${wall[$z]}}")" "$(awk "BEGIN{print ${wall[$t]} / ${wall[$s]}}")" \
      "$(awk "BEGIN{print ${cpu[$t]} / ${cpu[$z]}}")" "$(awk "BEGIN{print ${size[$t]} / ${size[$z]}}")"
  done
  echo "VelmoraZip archives of $(nproc) threads and of 1 thread: $same"
}

bench_list "files" "${COUNT:-500}" "${TOTAL:-250000000}"
# Peak memory does not grow with the file: one 1 MB file against one file of about 1 GB.
for ((i = 0; i < 4; i++)); do cat "$work/files_files"/* >> "$work/one_big"; done
head -c 1000000 "$work/one_big" > "$work/one_small"
for f in one_small one_big; do
  echo "$work/$f" > "$work/one.lst"
  /usr/bin/time -f "%M" -o "$work/time" "$exe" "$work/one.zip" "$work/one.lst" < /dev/null > /dev/null
  echo "VelmoraZip peak KB, one file of $(stat -c %s "$work/$f") bytes: $(cat "$work/time")"
done
rm -rf "$work/files_files" "$work/one_big" "$work/one_small" "$work/one.zip"
bench_list "small files" "${SMALL_COUNT:-20000}" "${SMALL_TOTAL:-100000000}"
