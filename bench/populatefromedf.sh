#!/usr/bin/env bash
# "Populate from EDF to PW" on COUNT drawings end to end (pwexplorer loads the add-in, which
# copies each drawing out, has sheetprobe report on it, reads the report and writes the
# attributes), against the same COUNT sheetprobe runs in a shell loop. Each drawing holds the
# title and signature cells, two watermarks and FILL further graphic elements. Best wall time of
# ROUNDS rounds, taking turns; prints both and their ratio.
# BIN (default build/main/bin), COUNT (500), FILL (2000), ROUNDS (3).
set -euo pipefail
NAME=populatefromedf
source "$(dirname "$0")/common.sh"
count=${COUNT:-500}
fill=${FILL:-2000}
for tool in pwexplorer pwadmin dgnbuild sheetprobe corvane.dll; do
  [ -e "$bin/$tool" ] || { echo "populatefromedf.sh: $bin/$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corvane_populatefromedf_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg TEMP='C:\Temp'
unset CORVANE_SLEEP_SCALE CORVANE_UI_TRANSCRIPT CORVANE_DATASOURCE
home=$CORVANE_PREFIX/drive_c/Corvane
mkdir -p "$home/sys" "$home/logs" "$CORVANE_PREFIX/drive_c/Temp" "$work/drawings"
cp "$bin/corvane.dll" "$home/corvane.dll"
cp "$bin/sheetprobe" "$home/sys/sheetprobe"
echo "docKRLPopulateFromEDF" > "$home/sys/Commands.txt"
echo "660 PROCESS PLANT" > "$home/sys/plantareas.txt"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"library"="C:\\\\Corvane\\\\corvane.dll"\r\n' \
  > "$CORVANE_REGISTRY"

# ---- drawings and datasource --------------------------------------------------------------------
# shellcheck source=../tests/populatefromedf/drawing.sh
source "$top/tests/populatefromedf/drawing.sh"
drawing_desc plant=660 disc=M seq=SEQNO rev=/B title1="PUMP HOUSE SEQNO" title2="GENERAL ARRANGEMENT" \
  title3="SECTION A-A" scale=1:50 sigrev0=A sigdate0=12/03/2012 sigcomment0="FIRST ISSUE" \
  sigrev1=B sigdate1=05.06.14 sigcomment1="REVISED LAYOUT" approvalrev=B approver="K. JONES" \
  consultant=OK build="KRL CAD 7.1" cert=1331129109 > "$work/template.txt"
echo "fill $fill" >> "$work/template.txt"
{
  echo "user | designer | Designer"
  echo "application | 1 | MicroStation"
  echo "state | 1 | 1.Create"
  echo "workflow | 1 | Drawing Lifecycle | 1"
  echo "environment | 1 | Drawings | 1 | dms_drawings"
  echo "columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE, REVISION_STATUS"
  echo "columns | Drawings | text | REVISION_COMMENT, REVISION_DATE, WATERMARK_CONSULTANT, WATERMARK_KRLMN_CONSULTANT"
  echo "columns | Drawings | text | CAD_BUILD_REVISION_NO, CERTIFIED_DATE, AUTHORISING_PERSON, LOCATION, SUBLOCATION"
  echo "columns | Drawings | text | DOCUMENT_TYPE_CODE, LOCATION_PREFIX, PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO"
  echo "columns | Drawings | text | SHEET_VOLUME_NO, REVISION_NO, DOCUMENT_ID"
  echo "folder | Projects | env=Drawings | workflow=Drawing Lifecycle"
  echo "folder | Projects\\Plant"
} > "$work/seed.txt"
docs=()
for ((i = 0; i < count; i++)); do
  seq=$((10000 + i))
  sed "s/SEQNO/$seq/g" "$work/template.txt" > "$work/d.txt"
  "$bin/dgnbuild" "$work/d.txt" "$work/drawings/660-M-${seq}_B.dgn" > /dev/null
  printf 'document | Projects\\Plant | 660-M-%s/B | file=660-M-%s_B.dgn | app=MicroStation | source=drawings/660-M-%s_B.dgn\nattr | DRAWING_NO | 660-M-%s/B\n' \
    "$seq" "$seq" "$seq" "$seq" >> "$work/seed.txt"
  docs+=("Projects\\Plant\\660-M-$seq/B")
done
cat > "$work/ui.script" <<'EOF'
dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | Update Rev Comment from drawing=1 | Update Auth Person from drawing=1 | press=OK
dialog | title~Corvane FieldFill | text~Complete | press=OK
EOF

# ---- the runs -------------------------------------------------------------------------------------
populate() {
  rm -rf "$work/ds"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null
  local start end
  start=$(date +%s.%N)
  "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/ui.script" run "Populate from EDF to PW" \
    --docs "${docs[@]}" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
loop() {
  mkdir -p "$work/out"
  local start end f name
  start=$(date +%s.%N)
  for f in "$work"/drawings/*.dgn; do
    name=${f##*/}
    "$bin/sheetprobe" "$f" -1 0 0 0 "$work/out/${name%.dgn}.output.txt"
  done
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best_populate=999999 best_loop=999999
for ((r = 0; r < rounds; r++)); do
  p=$(populate)
  l=$(loop)
  best_populate=$(echo "if ($p < $best_populate) $p else $best_populate" | bc -l)
  best_loop=$(echo "if ($l < $best_loop) $l else $best_loop" | bc -l)
done
# The run must have written every drawing.
written=$("$bin/pwadmin" --datasource "$work/ds" show "${docs[$((count - 1))]}" | grep -c 'CERTIFIED_DATE *2012-03-07' || true)
[ "$written" = 1 ] || { echo "populatefromedf.sh: the last drawing was not populated" >&2; exit 1; }
bytes=$(stat -c %s "$work/drawings/660-M-10000_B.dgn")
printf 'drawings: %d of %d bytes (%d filler elements); best of %d rounds\n' "$count" "$bytes" "$fill" "$rounds"
printf '%-44s %8.2f s\n' "Populate from EDF to PW (pwexplorer)" "$best_populate"
printf '%-44s %8.2f s\n' "sheetprobe in a shell loop" "$best_loop"
printf '%-44s %8.2f\n' "ratio" "$(echo "$best_populate / $best_loop" | bc -l)"
