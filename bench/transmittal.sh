#!/usr/bin/env bash
# "Process Transmittal" on a transmittal folder of COUNTS documents (default "100 1000"; a third
# of them PDFs, every file 20 KB) end to end: pwexplorer loads the add-in, which copies every
# document out into its work folder, writes the two lists and shows the dialog (answered OK by a
# UI script); against transmittal_bench, the same copy-outs made bare (list once, per document
# its file name and the copy-out into one local folder). From the second round on both sides
# first empty their folder of the previous round's files. Best wall time of ROUNDS rounds, taking
# turns. Prints both, their ratio and the time per document.
# BIN (default build/main/bin), COUNTS ("100 1000"), ROUNDS (3).
set -euo pipefail
NAME=transmittal
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-"100 1000"}
bench_install projKRLProcessTransmittal pwexplorer pwadmin transmittal_bench
head -c 20480 /dev/urandom > "$work/file.bin"
folder='Projects\Plant\Contractor Transmittal\T-001'
echo "dialog | title=Dialog | press=OK" > "$work/ui.script"

printf '| documents | Process Transmittal s | bare copy-outs s | ratio | ms / document (command) |\n|---:|---:|---:|---:|---:|\n'
for count in $counts; do
  {
    echo "user | designer | Designer"
    echo "application | 1 | MicroStation"
    echo "application | 9 | Acrobat PDF"
    echo "folder | $folder"
    for ((k = 1; k <= count; k++)); do
      if ((k % 3 == 0)); then ext=pdf app='Acrobat PDF'; else ext=dgn app=MicroStation; fi
      echo "document | $folder | 660-M-$((10000 + k))/B | file=660-M-$((10000 + k))_B.$ext | app=$app | source=$work/file.bin"
    done
  } > "$work/seed.txt"
  rm -rf "$work/ds"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null
  best_cmd="" best_bare=""
  for ((r = 0; r < rounds; r++)); do
    t0=$(now)
    "$bin/pwexplorer" --datasource "$work/ds" --user designer --ui "script:$work/ui.script" \
      run 'Process Transmittal' --folder "$folder" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
    t1=$(now)
    cmd=$(echo "$t1 - $t0" | bc -l)
    n=$(find "$CORVANE_PREFIX/drive_c/Temp/processTransmittal" -name '660-M-*' | wc -l)
    [ "$n" -eq "$count" ] || { echo "transmittal.sh: $n files copied out, not $count" >&2; exit 1; }
    # The bare side, like the command, empties its folder of the previous round's files.
    t0=$(now)
    rm -rf "$work/local"
    "$bin/transmittal_bench" "$work/ds" "$folder" "$work/local"
    t1=$(now)
    bare=$(echo "$t1 - $t0" | bc -l)
    best_cmd=$(lower "$best_cmd" "$cmd")
    best_bare=$(lower "$best_bare" "$bare")
  done
  printf '| %d | %.2f | %.2f | %.2f | %.2f |\n' "$count" "$best_cmd" "$best_bare" \
    "$(echo "$best_cmd / $best_bare" | bc -l)" "$(echo "$best_cmd * 1000 / $count" | bc -l)"
done
