#!/usr/bin/env bash
# "Populate EDF" on COUNT drawings end to end (pwexplorer loads the add-in, which checks every
# drawing out, exports its attributes, runs the batch stand-in once over all of them and checks
# them in), against its peer in the same run: the same check-outs, exports and check-ins through
# the client and one shell run of the stand-in on those drawings and records
# (populateedf_bench_peer). Best wall time of ROUNDS rounds, taking turns, for each count of COUNTS;
# then the stand-in alone on one drawing of each size of SIZES graphic elements.
# BIN (default build/main/bin), COUNTS ("50 500"), FILL (2000), ROUNDS (3), SIZES ("2000 20000").
set -euo pipefail
NAME=populateedf
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-50 500}
fill=${FILL:-2000}
sizes=${SIZES:-2000 20000}
for tool in pwexplorer pwadmin dgnbuild ustation populateedf_bench_peer corvane.dll; do
  [ -e "$bin/$tool" ] || { echo "populateedf.sh: $bin/$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corvane_populateedf_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg TEMP='C:\Temp'
unset CORVANE_SLEEP_SCALE CORVANE_UI_TRANSCRIPT CORVANE_DATASOURCE CORVANE_FAULT CORVANE_USTATION_RECORD
drive=$CORVANE_PREFIX/drive_c
home=$drive/Corvane
mkdir -p "$home/sys" "$home/logs" "$drive/Temp" "$drive/Bentley/Program/MicroStation" \
  "$drive/Bentley/Workspace/users" "$drive/Bentley/Workspace/system/vba" "$work/drawings"
cp "$bin/corvane.dll" "$home/corvane.dll"
cp "$bin/ustation" "$drive/Bentley/Program/MicroStation/ustation.exe"
echo "default user" > "$drive/Bentley/Workspace/users/untitled.ucf"
echo "projKRLFieldFill" > "$home/sys/Commands.txt"
echo "FieldFill design application" > "$home/sys/template.xl_"
echo "crvn macro project" > "$home/sys/template.fm_"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"library"="C:\\\\Corvane\\\\corvane.dll"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.05\\1]\r\n"Pathname"="C:\\\\Bentley\\\\Program\\\\MicroStation\\\\ustation.exe"\r\n' \
  > "$CORVANE_REGISTRY"

# ---- drawings and datasources ---------------------------------------------------------------------
# shellcheck source=../tests/populatefromedf/drawing.sh
source "$top/tests/populatefromedf/drawing.sh"
pad=$(printf '%24s' '')
drawing_desc plant=OLD disc=X seq=00000 rev=/Z title1="OLD TITLE ONE$pad" title2="OLD TITLE TWO$pad" \
  title3="$pad" title4="$pad" scale="1:1         " > "$work/template.txt"
max=0
for c in $counts; do [ "$c" -gt "$max" ] && max=$c; done
seed_head() {
  echo "user | designer | Designer"
  echo "application | 1 | MicroStation"
  echo "environment | 1 | Drawings | 1 | dms_drawings"
  echo "columns | Drawings | text | DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE"
  echo "columns | Drawings | text | PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO, REVISION_NO"
  echo "attrdef | Drawings | TITLE1 | label=Title 1"
  echo "folder | Projects | env=Drawings"
  echo "folder | Projects\\Plant"
}
{ cat "$work/template.txt"; echo "fill $fill"; } > "$work/d.txt"
"$bin/dgnbuild" "$work/d.txt" "$work/drawings/template.dgn" > /dev/null
for c in $counts; do
  seed_head > "$work/seed-$c.txt"
  for ((i = 0; i < c; i++)); do
    seq=$((10000 + i))
    printf 'document | Projects\\Plant | 660-M-%s/B | file=660-M-%s_B.dgn | app=MicroStation | source=drawings/template.dgn\n' \
      "$seq" "$seq" >> "$work/seed-$c.txt"
    printf 'attr | %s | %s\n' DRAWING_NO "660-M-$seq/B" PLANT_AREA_CODE 660 TITLE1 "PUMP HOUSE $seq" \
      TITLE2 "GENERAL ARRANGEMENT" TITLE4 "SHEET 2" DISCIPLINE_CODE M SCALE 1:50 SEQNO "$seq" REVISION_NO /B \
      >> "$work/seed-$c.txt"
  done
done
printf 'box | text~DGNS\\n\\nPopulate | press=OK\n' > "$work/ui.script"

# ---- the runs -------------------------------------------------------------------------------------
seconds() { echo "$2 - $1" | bc -l; }
seed() {
  rm -rf "$work/ds" "$drive/Temp/Peer"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed-$1.txt" > /dev/null
}
module() {
  seed "$1"
  local start end
  start=$(date +%s.%N)
  "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/ui.script" run "Populate EDF" \
    --folder 'Projects\Plant' > /dev/null
  end=$(date +%s.%N)
  local filled
  filled=$(cat "$home"/logs/* | grep -c 'populated, 9 fields' || true)
  rm -f "$home"/logs/*
  if [ "$filled" -ne "$1" ] || "$bin/pwadmin" --datasource "$work/ds" ls 'Projects\Plant' | grep -q 'checked out'; then
    echo "populateedf.sh: the module's run filled $filled of $1 drawings or left some checked out" >&2
    exit 1
  fi
  seconds "$start" "$end"
}
peer() {
  seed "$1"
  # The peer's application file lies in its own work folder.
  mkdir -p "$drive/Temp/Peer"
  echo "FieldFill design application" > "$drive/Temp/Peer/populate.ma"
  echo "crvn macro project" > "$drive/Bentley/Workspace/system/vba/crvn.mvba"
  local start end
  start=$(date +%s.%N)
  "$bin/populateedf_bench_peer" "$work/ds" 2 1 "$1" 'C:\Temp\Peer' "$bin/ustation" 'C:\Bentley\Workspace' > /dev/null
  end=$(date +%s.%N)
  seconds "$start" "$end"
}
best() { sort -g | head -1; }

echo "machine: $(nproc) CPUs, $(uname -sr); $(date -u +%F)"
printf '%-8s %12s %12s %8s %14s\n' drawings "module s" "peer s" ratio "module ms/dwg"
for c in $counts; do
  : > "$work/m.txt"
  : > "$work/p.txt"
  for ((r = 0; r < rounds; r++)); do
    module "$c" >> "$work/m.txt"
    peer "$c" >> "$work/p.txt"
  done
  m=$(best < "$work/m.txt")
  p=$(best < "$work/p.txt")
  printf '%-8s %12.2f %12.2f %8.2f %14.2f\n' "$c" "$m" "$p" "$(echo "$m / $p" | bc -l)" "$(echo "$m * 1000 / $c" | bc -l)"
done

# ---- the stand-in alone by drawing size -------------------------------------------------------------
echo
printf '%-10s %12s %12s %16s\n' elements "file bytes" "ustation ms" "us / element"
alone=$drive/Temp/Alone
mkdir -p "$alone" "$drive/ws/system/vba"
echo "FieldFill design application" > "$alone/populate.ma"
echo "crvn macro project" > "$drive/ws/system/vba/crvn.mvba"
printf '<?xml version="1.0"?>\n<dmsDocRecord>\n\t<PLANT_AREA_CODE>660</PLANT_AREA_CODE>\n\t<TITLE1>PUMP HOUSE</TITLE1>\n\t<SEQNO>12345</SEQNO>\n</dmsDocRecord>\n' \
  > "$alone/d.XML"
printf 'VBA LOAD CRVN.MVBA\nNEWFILE C:\\Temp\\Alone\\d.dgn\nPOPULATE\nQUIT\n' > "$alone/populate.cmd"
for n in $sizes; do
  { cat "$work/template.txt"; echo "fill $n"; } > "$work/s.txt"
  "$bin/dgnbuild" "$work/s.txt" "$work/size.dgn" > /dev/null
  : > "$work/u.txt"
  for ((r = 0; r < rounds; r++)); do
    cp "$work/size.dgn" "$alone/d.dgn"
    start=$(date +%s.%N)
    "$bin/ustation" '-wrC:\ws' '-waC:\Temp\Alone\populate.ma' '-iSC:\Temp\Alone\populate.cmd' '-iLC:\Temp\Alone\pop.log'
    end=$(date +%s.%N)
    seconds "$start" "$end" >> "$work/u.txt"
  done
  grep -q 'populated, 3 fields' "$alone/populate.log" || { echo "populateedf.sh: the stand-in did not fill the drawing" >&2; exit 1; }
  u=$(best < "$work/u.txt")
  printf '%-10s %12s %12.1f %16.2f\n' "$n" "$(stat -c %s "$work/size.dgn")" "$(echo "$u * 1000" | bc -l)" \
    "$(echo "$u * 1000000 / $n" | bc -l)"
done
