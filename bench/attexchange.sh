#!/usr/bin/env bash
# "Download" of COUNT documents (files and attribute records into one folder) and "Upload File(s)"
# of the COUNT records made by it into an empty folder, end to end through pwexplorer, against the
# floor of the same work done bare: one cp of every file Download leaves (the stored drawings and
# the record files it wrote) and one SELECT of their rows, taken right after Download while storage
# and table hold only the seeded documents (one cp of the drawings and one INSERT ... SELECT for
# the upload). Beside it, the narrower floor of the stored drawings alone (one cp and one SELECT),
# which writes one file a document where Download writes two. Best wall time of ROUNDS rounds,
# taking turns; prints each, the ratio to the floors for each size, and how Download's time grows
# from the first size to each later one.
# BIN (default build/main/bin), ROUNDS (3), UPLOAD_MAX (1000: the file dialog's selection holds
# about a thousand record names, so larger sizes measure Download only); sizes as arguments
# (default 1000 10000).
set -euo pipefail
NAME=attexchange
source "$(dirname "$0")/common.sh"
upload_max=${UPLOAD_MAX:-1000}
if [ $# -eq 0 ]; then set -- 1000 10000; fi
echo "$(nproc) CPUs, load $(load_average) at the start, $(date -u +%F)"
for tool in pwexplorer pwadmin corvane.dll; do
  [ -e "$bin/$tool" ] || { echo "attexchange.sh: $bin/$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corvane_attexchange_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg TEMP='C:\Temp' USERNAME=bench
unset CORVANE_SLEEP_SCALE CORVANE_UI_TRANSCRIPT CORVANE_DATASOURCE VELMORA_TABULON_DATA
home=$CORVANE_PREFIX/drive_c/Corvane
out=$CORVANE_PREFIX/drive_c/Out
mkdir -p "$home/sys" "$home/logs" "$CORVANE_PREFIX/drive_c/Temp"
cp "$bin/corvane.dll" "$home/corvane.dll"
printf 'docZpDownloadFile\nprojZpUploadFile\n' > "$home/sys/Commands.txt"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"library"="C:\\\\Corvane\\\\corvane.dll"\r\n' \
  > "$CORVANE_REGISTRY"
head -c 8192 /dev/urandom > "$work/source.dgn"

for count in "$@"; do
  {
    echo "user | designer | Designer"
    echo "application | 1 | MicroStation"
    echo "environment | 1 | Drawings | 1 | dms_drawings"
    echo "columns | Drawings | text | TITLE1, TITLE2, TITLE3"
    echo "attrdef | Drawings | TITLE1 | label=Title 1"
    echo "folder | Projects | env=Drawings"
    echo "folder | Projects\\Plant"
    echo "folder | Projects\\Vault"
    for ((i = 0; i < count; i++)); do
      printf 'document | Projects\\Plant | D%05d | file=D%05d.dgn | app=MicroStation | source=source.dgn\n' "$i" "$i"
      printf 'attr | TITLE1 | PUMP HOUSE %d\nattr | TITLE2 | GENERAL ARRANGEMENT\nattr | TITLE3 | SECTION A-A\n' "$i"
    done
  } > "$work/seed.txt"
  docs=()
  pick="file | title=Upload - Select Files"
  for ((i = 0; i < count; i++)); do
    printf -v doc 'Projects\\Plant\\D%05d' "$i"
    docs+=("$doc")
    if [ "$count" -le "$upload_max" ]; then printf -v pick '%s | path=C:\\Out\\D%05d.dgn.xml' "$pick" "$i"; fi
  done
  echo "$pick | press=OK" > "$work/upload.script"
  : > "$work/empty.script"
  best_down=999999 best_up=999999 best_copy=999999 best_back=999999 best_all=999999
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/ds" "$out" "$work/copy"
    mkdir -p "$out" "$work/copy"
    (cd "$work" && "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null)
    db=$work/ds/datasource.db
    # Download, then its floors, taken before the upload adds files and rows of its own. First the
    # stored drawings alone: copied out by one cp and their rows read by one SELECT.
    t0=$(now)
    TABULON_DOWNLOAD_DIR='C:\Out' "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/empty.script" \
      run Download --docs "${docs[@]}" > /dev/null
    t1=$(now)
    cp -- "$work"/ds/storage/* "$work/copy/"
    sqlite3 "$db" "SELECT * FROM dms_drawings;" > "$work/rows.txt"
    t2=$(now)
    # The floor of all Download leaves: its record files, put aside untimed, copied in the same
    # cp as the stored drawings into an empty folder.
    rm -rf "$work/copy" "$work/records" && mkdir -p "$work/copy" "$work/records"
    cp -- "$out"/*.xml "$work/records/"
    ta0=$(now)
    cp -- "$work"/ds/storage/* "$work"/records/* "$work/copy/"
    sqlite3 "$db" "SELECT * FROM dms_drawings;" > "$work/rows.txt"
    ta1=$(now)
    [ "$(find "$work/copy" -type f | wc -l)" -eq "$(find "$out" -type f | wc -l)" ] ||
      { echo "attexchange.sh: the floor copied a different number of files than Download left" >&2; exit 1; }
    find "$work/copy" -name '*.xml' -delete
    # Upload, then its floor: the copies copied again by one cp and COUNT rows written again by
    # one statement.
    if [ "$count" -le "$upload_max" ]; then
      tu=$(now)
      "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/upload.script" run "Upload File(s)" \
        --folder 'Projects\Vault' > /dev/null
      t3=$(now)
      made=$("$bin/pwadmin" --datasource "$work/ds" ls 'Projects\Vault' | grep -c '^document' || true)
      [ "$made" -eq "$count" ] || { echo "attexchange.sh: upload made $made of $count documents" >&2; exit 1; }
      t4=$(now)
      mkdir -p "$work/back"
      cp -- "$work"/copy/* "$work/back/"
      sqlite3 "$db" "BEGIN; INSERT INTO dms_drawings(TITLE1, TITLE2, TITLE3) SELECT TITLE1, TITLE2, TITLE3 FROM dms_drawings LIMIT $count; COMMIT;"
      t5=$(now)
      best_up=$(echo "d=$t3-$tu; if (d < $best_up) d else $best_up" | bc -l)
      best_back=$(echo "d=$t5-$t4; if (d < $best_back) d else $best_back" | bc -l)
    fi
    rm -rf "$work/back"
    best_down=$(echo "d=$t1-$t0; if (d < $best_down) d else $best_down" | bc -l)
    best_copy=$(echo "d=$t2-$t1; if (d < $best_copy) d else $best_copy" | bc -l)
    best_all=$(echo "d=$ta1-$ta0; if (d < $best_all) d else $best_all" | bc -l)
  done
  printf 'Download %5d documents: %7.3f s; cp of all it leaves + SELECT: %7.3f s; ratio %6.2f' "$count" \
    "$best_down" "$best_all" "$(echo "$best_down / $best_all" | bc -l)"
  printf '\n  the stored drawings alone (cp + SELECT): %7.3f s; ratio %6.2f' "$best_copy" \
    "$(echo "$best_down / $best_copy" | bc -l)"
  if [ -z "${first_count:-}" ]; then
    first_count=$count first_down=$best_down
    echo
  else
    printf '; %.1fx the documents of %d take %.2fx the time\n' "$(echo "$count / $first_count" | bc -l)" "$first_count" \
      "$(echo "$best_down / $first_down" | bc -l)"
  fi
  if [ "$count" -le "$upload_max" ]; then
    printf 'Upload   %5d records:   %7.3f s; cp + INSERT: %7.3f s; ratio %6.2f\n' "$count" "$best_up" "$best_back" \
      "$(echo "$best_up / $best_back" | bc -l)"
  fi
  echo "  (load $(load_average))"
done
