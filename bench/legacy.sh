#!/usr/bin/env bash
# "Create Legacy Version" on COUNT drawing pairs end to end (pwexplorer loads the add-in, which
# versions, checks out, stamps and checks in both documents of every drawing), against its peer in
# the same run: a shell loop doing the same stamping runs on copies of the same files (Ghostscript
# turning the PDF into a G4 TIFF, the batch stand-in's image run making the stamped PDF of it, its
# design-file run stamping the drawing). Best wall time of ROUNDS rounds, taking turns, for each
# count of COUNTS. The command's fixed pauses (the 400 ms of the progress steps of each stamping,
# 12 s after every 20th drawing) are scaled to nothing here (CORVANE_SLEEP_SCALE=0); their sum at
# full length is printed beside.
# BIN (default build/main/bin), COUNTS ("10 100"), ROUNDS (1).
set -euo pipefail
NAME=legacy ROUNDS_DEFAULT=1
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-10 100}
command -v gs > /dev/null || { echo "legacy.sh: Ghostscript (gs) is not installed" >&2; exit 1; }
bench_install docKRLLegacy pwexplorer pwadmin dgnbuild ustation inkwarden gswin32c
export USERNAME=tester CORVANE_SLEEP_SCALE=0
ustation=$drive/Program\ Files/Bentley/Program/MicroStation/ustation.exe
mkdir -p "$work/files"

# ---- drawings and datasources ---------------------------------------------------------------------
# shellcheck source=../tests/populatefromedf/drawing.sh
source "$top/tests/populatefromedf/drawing.sh"
drawing_desc plant=660 disc=M seq=12345 rev=2 title1="PUMP HOUSE" title2="GENERAL ARRANGEMENT" \
  > "$work/drawing.txt"
"$bin/dgnbuild" "$work/drawing.txt" "$work/files/drawing.dgn" > /dev/null
printf '%%!PS\n/Helvetica findfont 30 scalefont setfont 72 700 moveto (PUMP HOUSE) show\n5 setlinewidth 72 72 moveto 540 600 lineto stroke showpage\n' \
  > "$work/drawing.ps"
TEMP=/tmp gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 "-sOutputFile=$work/files/drawing.pdf" "$work/drawing.ps"
seed_head() {
  cat <<'EOF'
user | designer | Designer
application | 1 | MicroStation
application | 9 | Acrobat PDF
state | 1 | 1.Create
state | 2 | 2.Distribute
state | 7 | 7.Published
state | 9 | 8.Previous Revision (Published)
state | 38 | 8.Previous Revision
workflow | 1 | Drawing Lifecycle | 1, 2, 7, 9, 38
workflow | 2 | Published Lifecycle | 1, 2, 7, 9
environment | 1 | Drawings | 1 | dms_drawings
columns | Drawings | text | DRAWING_NO, DOC_NO_AKA_DRAWING_NO, TITLE1, REVISION_STATUS, DOCUMENT_NATURE
folder | Plant | env=Drawings | workflow=Drawing Lifecycle
folder | Plant\Drawings
folder | Published | env=Drawings | workflow=Published Lifecycle
folder | Published\Plant\Drawings
EOF
}
for c in $counts; do
  seed_head > "$work/seed-$c.txt"
  : > "$work/docs-$c.txt"
  for ((i = 0; i < c; i++)); do
    n="660-M-$((10000 + i))/2"
    f="660-M-$((10000 + i))_2"
    {
      printf 'document | Plant\\Drawings | %s | file=%s.dgn | app=MicroStation | state=7.Published | source=%s\n' \
        "$n" "$f" "$work/files/drawing.dgn"
      printf 'attr | %s | %s\n' DRAWING_NO "$n" DOC_NO_AKA_DRAWING_NO "$n" TITLE1 "PUMP HOUSE" REVISION_STATUS APPROVED \
        DOCUMENT_NATURE Native
      printf 'document | Published\\Plant\\Drawings | %s | file=%s.pdf | app=Acrobat PDF | state=2.Distribute | source=%s\n' \
        "$n" "$f" "$work/files/drawing.pdf"
      printf 'attr | %s | %s\n' DRAWING_NO "$n" DOC_NO_AKA_DRAWING_NO "$n" TITLE1 "PUMP HOUSE" REVISION_STATUS APPROVED \
        DOCUMENT_NATURE Published
    } >> "$work/seed-$c.txt"
    echo "Plant\\Drawings\\$n" >> "$work/docs-$c.txt"
  done
done
printf 'box | caption=Corvane Legacy Version | text~Legacy Version selected for | press=OK\nbox | caption=Corvane Legacy Version | press=OK\n' \
  > "$work/ui.script"

# ---- the runs -------------------------------------------------------------------------------------
seconds() { echo "$2 - $1" | bc -l; }
module() {
  rm -rf "$work/ds" "$home/sys/Legacy.log"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed-$1.txt" > /dev/null
  local -a docs
  mapfile -t docs < "$work/docs-$1.txt"
  local start end
  start=$(date +%s.%N)
  "$bin/pwexplorer" --datasource "$work/ds" --user designer --ui "script:$work/ui.script" \
    --transcript "$work/transcript.txt" run "Create Legacy Version" --docs "${docs[@]}" > /dev/null
  end=$(date +%s.%N)
  # (Over 1799 characters the closing box says only "Completed": Legacy.log tells each drawing.)
  # Each pair lies in twin folders: no drawing is looked for across the datasource.
  if [ "$(grep -o ' Published OK' "$home/sys/Legacy.log" | wc -l)" -ne "$1" ] ||
     grep -q 'skipped\|different folders' "$home/sys/Legacy.log"; then
    echo "legacy.sh: the module's run did not make all $1 drawings legacy" >&2
    tail -5 "$work/transcript.txt" >&2
    exit 1
  fi
  seconds "$start" "$end"
}
# The peer: per drawing the files copied to a work folder, the same stamping runs, results copied back.
peer() {
  local w="$drive/Temp/peer" out="$work/out" start end i f
  rm -rf "$w" "$out"
  mkdir -p "$w" "$out"
  cp "$home/sys/revquash.ma" "$(dirname "$ustation")/mdlapps/revquash.ma"
  cp "$home/sys/sheetaid3.dll" "$(dirname "$ustation")/mdlsys/asneeded/sheetaid3.dll"
  start=$(date +%s.%N)
  for ((i = 0; i < $1; i++)); do
    f="660-M-$((10000 + i))_2"
    cp "$work/files/drawing.pdf" "$w/$f.pdf"
    TEMP=/tmp gs -sDEVICE=tiffg4 -q -dBATCH -dNOPAUSE -dSAFER -r400 "-sOUTPUTFILE=$w/OUT00001.TIF" "$w/$f.pdf"
    mv "$w/OUT00001.TIF" "$w/$f.TIF"
    echo "$w/$f.TIF" > "$w/TiffList.txt"
    cp "$home/sys/empty.dgn" "$w/dgn.dgn"
    echo "Finished yet?" > "$w/Finished.txt"
    "$ustation" -wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 -waREVQUASH "-iD$w/dgn.dgn" "-iF$w/TiffList.txt" \
      "-iH$home/" "-iKLEGACY USE ONLY" "-iL$w/revquashma.log" "-iADocument Control" "-iQ2026-12-16" \
      "-iWNot to be used for new work"
    cp "$w/660-M-$((10000 + i))_3.PDF" "$out/$f.pdf"
    cp "$work/files/drawing.dgn" "$w/$f.dgn"
    printf dgnfile > "$w/SecondTifList.txt"
    echo "Finished yet?" > "$w/Finished.txt"
    "$ustation" -wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 -waREVQUASH "-iD$w/$f.dgn" "-iF$w/SecondTifList.txt" \
      "-iH$home/" "-iKLEGACY USE ONLY" "-iL$w/revquashma.log" "-iADocument Control" "-iQ2026-12-16" \
      "-iWNot to be used for new work"
    cp "$w/$f.dgn" "$out/$f.dgn"
  done
  end=$(date +%s.%N)
  [ "$(find "$out" -name '*.pdf' | wc -l)" -eq "$1" ] || { echo "legacy.sh: the peer made no stamped PDFs" >&2; exit 1; }
  seconds "$start" "$end"
}
best() { sort -g | head -1; }

echo "machine: $(nproc) CPUs, $(uname -sr), load $(cut -d' ' -f1 /proc/loadavg); $(date -u +%F)"
printf '%-8s %10s %10s %7s %12s %12s %18s\n' drawings "module s" "peer s" ratio "module s/dwg" "peer s/dwg" "fixed pauses s"
for c in $counts; do
  : > "$work/m.txt"
  : > "$work/p.txt"
  for ((r = 0; r < rounds; r++)); do
    module "$c" >> "$work/m.txt"
    peer "$c" >> "$work/p.txt"
  done
  m=$(best < "$work/m.txt")
  p=$(best < "$work/p.txt")
  printf '%-8s %10.2f %10.2f %7.2f %12.3f %12.3f %18.1f\n' "$c" "$m" "$p" "$(echo "$m / $p" | bc -l)" \
    "$(echo "$m / $c" | bc -l)" "$(echo "$p / $c" | bc -l)" "$(echo "$c * 0.8 + ($c / 20) * 12" | bc -l)"
done
