#!/usr/bin/env bash
# VelmoraUnZip against Info-ZIP unzip -q -j -o: archives of COUNT files of mixed text and binary
# data (about TOTAL bytes; the same generator as the VelmoraZip bench), plain and encrypted with
# zip -P, generated under /tmp and removed afterwards; and a tenth of the files for the linearity.
# Each tool unpacks into an emptied folder; best wall time of ROUNDS rounds, tools taking turns.
# Then FileCrc32 against zlib's crc32 on the same bytes (submittal_crc_bench).
# BIN: the programs' folder (default build/main/bin); COUNT, TOTAL, ROUNDS as named.
set -euo pipefail
NAME=unzip
source "$(dirname "$0")/common.sh"
count=${COUNT:-4000}
total=${TOTAL:-400000000}
[ -x "$bin/VelmoraUnZip" ] || { echo "no $bin/VelmoraUnZip (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/unzip_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
small=$((count / 10))
/usr/bin/python3 "$top/bench/velmorazip_files.py" "$work/files" "$count" "$total"
# The names go through a file: under pipefail, head ending early would fail the listing.
(cd "$work/files" && ls > "$work/names" && zip -q -1 -@ "$work/plain.zip" < "$work/names" &&
  zip -q -1 -P bench-pw -@ "$work/enc.zip" < "$work/names" &&
  head -n "$small" "$work/names" | zip -q -1 -@ "$work/plain_small.zip")
rm -rf "$work/files"

best() {  # best wall seconds of one command over the rounds, into the named variable
  local var=$1 t b=""; shift
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out"; mkdir "$work/out"
    /usr/bin/time -f "%e" -o "$work/time" "$@" > /dev/null 2>&1
    t=$(cat "$work/time")
    b=$(lower "$b" "$t")
  done
  printf -v "$var" '%s' "$b"
}
echo "$(nproc) CPUs, load $(load_average) at the start, $(date -u +%F)"
printf '| archive | files | VelmoraUnZip s | unzip s | ratio |\n|---|---:|---:|---:|---:|\n'
for kind in plain enc plain_small; do
  n=$count; [ "$kind" = plain_small ] && n=$small
  pw=(); upw=(); [ "$kind" = enc ] && pw=(-p bench-pw) && upw=(-P bench-pw)
  best v "$bin/VelmoraUnZip" "$work/$kind.zip" "$work/out" "${pw[@]}"
  best u unzip -q -j -o "${upw[@]}" "$work/$kind.zip" -d "$work/out"
  printf '| %s | %d | %.2f | %.2f | %.2f |\n' "$kind" "$n" "$v" "$u" "$(awk "BEGIN{print $v / $u}")"
done
unzip -q -j -o "$work/plain.zip" -d "$work/out"
cat "$work"/out/* > "$work/all.bin"
rm -rf "$work/out"
"$bin/submittal_crc_bench" "$work/all.bin" "$rounds"
