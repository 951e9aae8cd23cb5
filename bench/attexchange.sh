#!/usr/bin/env bash
# "Download" of COUNT documents (files and attribute records into one folder) and "Upload File(s)"
# of the COUNT records made by it into an empty folder, end to end through pwexplorer, against the
# same files copied in a shell loop and the same rows read or written in bare SQL. Best wall time
# of ROUNDS rounds, taking turns; prints each and the ratio for each size.
# BIN (default build/main/bin), ROUNDS (3); sizes as arguments (default 100 1000).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${BIN:-$top/build/main/bin}" && pwd)
rounds=${ROUNDS:-3}
if [ $# -eq 0 ]; then set -- 100 1000; fi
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
now() { date +%s.%N; }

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
    docs+=("$(printf 'Projects\\Plant\\D%05d' "$i")")
    pick+=$(printf ' | path=C:\\Out\\D%05d.dgn.xml' "$i")
  done
  echo "$pick | press=OK" > "$work/upload.script"
  : > "$work/empty.script"
  best_down=999999 best_up=999999 best_copy=999999 best_back=999999
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/ds" "$out" "$work/copy"
    mkdir -p "$out" "$work/copy"
    (cd "$work" && "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null)
    db=$work/ds/datasource.db
    t0=$(now)
    TABULON_DOWNLOAD_DIR='C:\Out' "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/empty.script" \
      run Download --docs "${docs[@]}" > /dev/null
    t1=$(now)
    "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/upload.script" run "Upload File(s)" \
      --folder 'Projects\Vault' > /dev/null
    t2=$(now)
    made=$("$bin/pwadmin" --datasource "$work/ds" ls 'Projects\Vault' | grep -c '^document' || true)
    [ "$made" -eq "$count" ] || { echo "attexchange.sh: upload made $made of $count documents" >&2; exit 1; }
    # The bare work: the stored files copied out and their rows read; then copied back and the
    # rows written again.
    for f in "$work"/ds/storage/*; do cp "$f" "$work/copy/${f##*/}.dgn"; done
    sqlite3 "$db" "SELECT * FROM dms_drawings;" > "$work/copy/rows.txt"
    t3=$(now)
    mkdir -p "$work/back"
    for f in "$work"/copy/*.dgn; do cp "$f" "$work/back/${f##*/}"; done
    sqlite3 "$db" "BEGIN; INSERT INTO dms_drawings(TITLE1, TITLE2, TITLE3) SELECT TITLE1, TITLE2, TITLE3 FROM dms_drawings; COMMIT;"
    t4=$(now)
    rm -rf "$work/back"
    best_down=$(echo "d=$t1-$t0; if (d < $best_down) d else $best_down" | bc -l)
    best_up=$(echo "d=$t2-$t1; if (d < $best_up) d else $best_up" | bc -l)
    best_copy=$(echo "d=$t3-$t2; if (d < $best_copy) d else $best_copy" | bc -l)
    best_back=$(echo "d=$t4-$t3; if (d < $best_back) d else $best_back" | bc -l)
  done
  printf 'Download %5d documents: %7.3f s; cp loop + SELECT: %7.3f s; ratio %6.2f\n' "$count" "$best_down" "$best_copy" \
    "$(echo "$best_down / $best_copy" | bc -l)"
  printf 'Upload   %5d records:   %7.3f s; cp loop + INSERT: %7.3f s; ratio %6.2f\n' "$count" "$best_up" "$best_back" \
    "$(echo "$best_up / $best_back" | bc -l)"
done
