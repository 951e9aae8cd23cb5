#!/usr/bin/env bash
# "Upload Submittal" of archives of COUNTS drawings (default "300 3000"; each a 4 KB design file
# with its attribute XML, plus a report and the properties file, made by bench/submittal_files.py
# and Info-ZIP zip) end to end: pwexplorer loads the add-in, which unpacks the archive with
# VelmoraUnZip, checks it and creates one document per file with the attributes of its XML (the
# file dialog and the confirmation answered by a UI script). Against the same unpacking by
# VelmoraUnZip plus submittal_bench, the same client calls made bare; from the second round on
# both sides first empty their folder of the previous round's files. Best wall time and CPU time
# (user + system, children included) of ROUNDS rounds, taking turns. Prints both, their ratios
# (the wall ratio also without the command's fixed 2 s wait after the unzip tool) and the CPU time
# per document.
# BIN (default build/main/bin), COUNTS ("300 3000"), ROUNDS (3).
set -euo pipefail
NAME=submittal
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-"300 3000"}
bench_install projZpUploadSub pwexplorer pwadmin VelmoraUnZip submittal_bench
folder='Projects\Vault'
seed() {
  cat > "$work/seed.txt" <<SEED
user | designer | Designer
application | 1 | MicroStation
application | 2 | Acrobat PDF
application | 3 | Microsoft Excel
application | 4 | Text
environment | 1 | Documents | 1 | dms_docs
columns | Documents | text | TITLE1, TITLE2
folder | Projects | env=Documents
folder | $folder | env=Documents
SEED
  rm -rf "$work/ds"
  "$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null
}
# timed FILE COMMAND...: runs the command (its output to $work/out.txt) and writes "wall cpu" of
# it, children included, to FILE.
timed() {
  local file=$1 TIMEFORMAT='%R %U %S'
  shift
  { time "$@" > "$work/out.txt" 2>&1; } 2> "$work/time.txt" || { cat "$work/out.txt" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' "$work/time.txt" > "$file"
}
# The bare side, like the command, first empties its folder of the previous round's files.
bare() {
  rm -rf "$work/bare" && "$bin/VelmoraUnZip" "$work/sub$count.zip" "$work/bare" && "$bin/submittal_bench" "$work/ds" "$folder" "$work/bare"
}

# The command waits a fixed 2 s after the unzip tool (its settling wait): shown apart as well.
printf '| documents | Upload Submittal s | bare s | ratio | ratio without the 2 s wait | CPU s | bare CPU s | CPU ratio | CPU ms / document |\n'
printf '|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for count in $counts; do
  python3 "$top/bench/submittal_files.py" "$count" "$work/src$count" "$work/sub$count.zip"
  printf 'file | title=Upload Submittal Archive | path=%s | press=OK\nbox | caption=Corvane | text~UPLOAD ARCHIVE | press=OK\n' \
    "$work/sub$count.zip" > "$work/ui.script"
  best_cmd="" best_bare="" cpu_cmd="" cpu_bare=""
  for ((r = 0; r < rounds; r++)); do
    seed
    timed "$work/cmd.txt" "$bin/pwexplorer" --datasource "$work/ds" --user designer --ui "script:$work/ui.script" \
      run 'Upload Submittal' --folder "$folder"
    n=$("$bin/pwadmin" --datasource "$work/ds" ls "$folder" | grep -c '660-M-' || true)
    [ "$n" -eq "$count" ] || { echo "submittal.sh: $n documents made, not $count" >&2; exit 1; }
    read -r cmd cmdcpu < "$work/cmd.txt"
    seed
    timed "$work/bare.txt" bare
    read -r bare barecpu < "$work/bare.txt"
    best_cmd=$(lower "$best_cmd" "$cmd")
    best_bare=$(lower "$best_bare" "$bare")
    cpu_cmd=$(lower "$cpu_cmd" "$cmdcpu")
    cpu_bare=$(lower "$cpu_bare" "$barecpu")
  done
  printf '| %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n' "$count" "$best_cmd" "$best_bare" \
    "$(echo "$best_cmd / $best_bare" | bc -l)" "$(echo "($best_cmd - 2) / $best_bare" | bc -l)" \
    "$cpu_cmd" "$cpu_bare" "$(echo "$cpu_cmd / $cpu_bare" | bc -l)" "$(echo "$cpu_cmd * 1000 / $count" | bc -l)"
done
echo "load average: $(load_average)"
