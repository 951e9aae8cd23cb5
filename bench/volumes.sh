#!/usr/bin/env bash
# "Create Volumes" with COUNTS volumes (default "20 200") end to end: pwexplorer loads the add-in,
# which shows its dialog (answered by a UI script that picks the native .doc and published PDF
# files), copies the old native per volume into the native and the published folder, writes the
# attributes, states, files and the two sets and retires the old pair; against volumes_bench, the
# same datasource calls made bare by a small driver. Each side starts from a freshly seeded
# datasource; best wall time of ROUNDS rounds, taking turns. Prints both, their ratio and the time
# per volume.
# BIN (default build/main/bin), COUNTS ("20 200"), ROUNDS (3).
set -euo pipefail
NAME=volumes
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-"20 200"}
command -v gs > /dev/null || { echo "volumes.sh: Ghostscript (gs) is needed for the PDFs" >&2; exit 1; }
bench_install docKRLCreateVols pwexplorer pwadmin volumes_bench
mkdir -p "$drive/B3"
TEMP=/tmp gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/volume.pdf" \
  -c '/Helvetica findfont 20 scalefont setfont 72 720 moveto (VOLUME) show showpage'

cat > "$work/seed.txt" <<'EOF'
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
columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, LOCATION, SUBLOCATION
columns | Drawings | text | DOCUMENT_TYPE, APPROVAL_STATUS, REVISION_STATUS, REVISION_COMMENT, REVISION_DATE
columns | Drawings | text | ENTERPRISE_STATUS, DRAWN_BY, COMPANY_NAME, OWNER_NAME, AUTHORISING_PERSON
columns | Drawings | text | VENDOR_NAME, VENDOR_DOCUMENT_NO, CONTRACT_NUMBER, SUPPLIER, PURCHASE_ORDER_NO
columns | Drawings | text | ASSET_GROUP, TRANSMITTAL_NO, DOCUMENT_NATURE, DOCUMENT_TYPE_CODE, LOCATION_PREFIX
columns | Drawings | text | PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO, SHEET_VOLUME_NO, REVISION_NO, DOCUMENT_ID
folder | Projects | env=Drawings | workflow=Drawing Lifecycle
folder | Projects\Plant\Native\Drawings
folder | Projects\Plant\Published\Native\Drawings | workflow=Published Lifecycle
folder | dmsSystem | env=Drawings | workflow=Drawing Lifecycle
folder | dmsSystem\Lookup List\Company
document | dmsSystem\Lookup List\Company | Demo Engineering
document | Projects\Plant\Native\Drawings | 660-M-12345/2 | file=660-M-12345_2.dgn | app=MicroStation | state=7.Published | content=old design file
attr | DRAWING_NO | 660-M-12345/2
attr | TITLE1 | PUMP HOUSE
attr | TITLE2 | GENERAL ARRANGEMENT
attr | TITLE4 | OLD
attr | DOCUMENT_NATURE | Native
document | Projects\Plant\Published\Native\Drawings | 660-M-12345/2 | file=660-M-12345_2.pdf | app=Acrobat PDF | state=2.Distribute | content=old PDF
attr | DRAWING_NO | 660-M-12345/2
attr | TITLE1 | PUMP HOUSE
attr | TITLE2 | GENERAL ARRANGEMENT
attr | DOCUMENT_NATURE | Published
EOF

seed() {
  rm -rf "$work/ds"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null
}

printf '| volumes | Create Volumes s | bare calls s | ratio | ms / volume (command) |\n|---:|---:|---:|---:|---:|\n'
for count in $counts; do
  # The files, all in one folder (the upload folder the command reads them from), named as the
  # command spells them (it upper-cases picked paths; a name of another case costs the path
  # stand-in a scan of the folder per access, which is not the command's work). The dialog
  # takes picks in ascending path order and expects volume k at place k; above volume 99 the
  # names sort out of turn ("VOL100" before "VOL11"), so the picks name three folders that sort
  # in turn (B1: 1-9, B2: 10-99, B3: 100 on) and the last, B3, holds every file.
  rm -f "$drive/B3/"*
  pdfs="" docs=""
  for ((k = 1; k <= count; k++)); do
    base=$(printf '660-M-12345VOL%02d_3' "$k")
    cp "$work/volume.pdf" "$drive/B3/$base.PDF"
    echo "native volume $k" > "$drive/B3/$base.DOC"
    folder=B3
    if ((k < 10)); then folder=B1; elif ((k < 100)); then folder=B2; fi
    pdfs+=" | path=C:\\$folder\\$base.PDF"
    docs+=" | path=C:\\$folder\\$base.DOC"
  done
  {
    echo "dialog | title~Create-Volumes | press=Select Native Files"
    echo "file | title=CORVANE Volumes$docs | press=OK"
    echo "dialog | title~Create-Volumes | press=Select Published Files"
    echo "file | title=CORVANE Volumes$pdfs | press=OK"
    echo "dialog | title~Create-Volumes | Rev Date=05/11/2009 | Returned Transmittal No=T-100 | press=Generate"
    echo "box | caption=Corvane Create Volumes | text~$count Volumes Created | press=OK"
  } > "$work/ui.script"
  best_cmd="" best_bare=""
  for ((r = 0; r < rounds; r++)); do
    seed
    t0=$(now)
    ${PROFILE:-} "$bin/pwexplorer" --datasource "$work/ds" --user designer --ui "script:$work/ui.script" \
      run 'Create Volumes' --docs 'Projects\Plant\Native\Drawings\660-M-12345/2' > "$work/out.txt" 2>&1 ||
      { cat "$work/out.txt" >&2; exit 1; }
    t1=$(now)
    cmd=$(echo "$t1 - $t0" | bc -l)
    seed
    t0=$(now)
    "$bin/volumes_bench" "$work/ds" "$count" "$drive/B3"
    t1=$(now)
    bare=$(echo "$t1 - $t0" | bc -l)
    best_cmd=$(lower "$best_cmd" "$cmd")
    best_bare=$(lower "$best_bare" "$bare")
  done
  printf '| %d | %.2f | %.2f | %.2f | %.1f |\n' "$count" "$best_cmd" "$best_bare" \
    "$(echo "$best_cmd / $best_bare" | bc -l)" "$(echo "$best_cmd * 1000 / $count" | bc -l)"
done
