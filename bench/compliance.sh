#!/usr/bin/env bash
# The compliance run ("List DGN compliance" on a folder of COUNTS drawings, default "20 200") end to
# end: pwexplorer loads the add-in, which per drawing copies the file out of the datasource, writes
# the job, runs the installed checker stand-in (ustation -waRULEMELD), reads its report into the
# four compliance attributes and appends the report line; against a shell loop running the same
# checker on the same jobs (the job the module wrote, one per drawing, each naming its own copy of
# the drawing). Best wall time of ROUNDS rounds, the two taking turns. Prints both, their ratio,
# the time per drawing and the growth from the first count to the last.
# BIN (default build/main/bin), COUNTS ("20 200"), ROUNDS (3), ELEMENTS per drawing (2000).
set -euo pipefail
NAME=compliance
source "$(dirname "$0")/common.sh"
counts=${COUNTS:-"20 200"}
elements=${ELEMENTS:-2000}
for tool in pwexplorer pwadmin ustation dgnbuild corvane.dll; do
  [ -e "$bin/$tool" ] || { echo "compliance.sh: $bin/$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corvane_compliance_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg TEMP='C:\Temp' USERNAME=bench
export APPDATA='C:\Users\bench\AppData\Roaming'
unset CORVANE_SLEEP_SCALE CORVANE_UI_TRANSCRIPT CORVANE_DATASOURCE CORVANE_FAULT CORVANE_USTATION_RECORD
BUILD_DIR=$(dirname "$bin") "$top/scripts/install" > /dev/null
home="$CORVANE_PREFIX/drive_c/Program Files/Corvane"
printf 'docZpListDGNcompliance\nprojZpListDGNcompliance\n' > "$home/sys/Commands.txt"
drive=$CORVANE_PREFIX/drive_c
ustation="$drive/Program Files/Bentley/Program/MicroStation/ustation.exe"
mkdir -p "$drive/Temp" "$drive/loop/out"

# One drawing: the border cell and ELEMENTS mixed graphic elements.
printf 'model 0 name=Default\ncell BORDER\ntext "A" level=1\nfill %s\n' "$elements" > "$work/drawing.txt"
"$bin/dgnbuild" "$work/drawing.txt" "$work/drawing.dgn" > /dev/null

{
  echo "application | 1 | MicroStation"
  echo "environment | 1 | Documents | 1 | dms_docs"
  echo "columns | Documents | text | PercentCompliant, Num_Passed, Num_Errors, ComplianceDate"
  for n in $counts; do
    echo "folder | Projects\\B$n | env=Documents"
    for i in $(seq "$n"); do
      echo "document | Projects\\B$n | D$i | file=d$i.dgn | app=MicroStation | source=$work/drawing.dgn"
    done
  done
} > "$work/seed.txt"
"$bin/pwadmin" --datasource "$work/ds" seed "$work/seed.txt" > /dev/null

printf 'box | caption=Corvane DGN QA | text~DGNs | press=OK\nbox | caption=Corvane | text~compliance | press=OK\n' \
  > "$work/ui.script"
module() {  # the folder run over Projects\B$1
  "$bin/pwexplorer" --datasource "$work/ds" --ui "script:$work/ui.script" run 'List DGN compliance' \
    --folder "Projects\\B$1" > "$work/module.out" 2>&1 || { cat "$work/module.out" >&2; exit 1; }
}

# The jobs of the loop: the module's last job, each naming its own copy of the drawing and the
# loop's output folder.
module "${counts%% *}"
job="$drive/Temp/compliance/batch.repjob"
[ -s "$job" ] || { echo "compliance.sh: the module left no job file" >&2; exit 1; }
max=0
for n in $counts; do [ "$n" -gt "$max" ] && max=$n; done
for i in $(seq "$max"); do
  cp "$work/drawing.dgn" "$drive/loop/d$i.dgn"
  sed -e "s/^TextOutputDir  = .*/TextOutputDir  = C:\\\\loop\\\\out\\\\/" \
      -e "s/^CSVOutputDir  = .*/CSVOutputDir  = C:\\\\loop\\\\out\\\\/" \
      -e "s/^DGN   = .*/DGN   = C:\\\\loop\\\\d$i.dgn ? <ALL>/" "$job" > "$drive/loop/job$i.repjob"
done
loop() {  # the same checker runs on the first $1 jobs
  local i
  for i in $(seq "$1"); do
    "$ustation" -wsPW_DISABLE_INTEGRATION=1 -wsMS_OTWREG_NOCHECK=1 -waRULEMELD "-iJC:\\loop\\job$i.repjob" > /dev/null 2>&1
  done
}
loop 1
[ -s "$drive/loop/out/Report_inf_1.csv" ] || { echo "compliance.sh: the loop's checker wrote no report" >&2; exit 1; }

printf "machine: %s, %s cores, load %s; %s; %s elements a drawing\n" "$(uname -m)" "$(nproc)" \
  "$(cut -d' ' -f1 /proc/loadavg)" "$(date -u +%Y-%m-%d)" "$elements"
declare -A mod peer
first=""
for n in $counts; do
  [ -n "$first" ] || first=$n
  mod[$n]=999999
  peer[$n]=999999
  for _ in $(seq "$rounds"); do
    s=$(now); module "$n"; e=$(now)
    mod[$n]=$(awk -v a="${mod[$n]}" -v s="$s" -v e="$e" 'BEGIN { t = e - s; print (t < a) ? t : a }')
    s=$(now); loop "$n"; e=$(now)
    peer[$n]=$(awk -v a="${peer[$n]}" -v s="$s" -v e="$e" 'BEGIN { t = e - s; print (t < a) ? t : a }')
  done
  printf "%4d drawings: compliance run %7.2f s (%.1f ms each), shell loop %7.2f s (%.1f ms each), ratio %.2f\n" \
    "$n" "${mod[$n]}" "$(awk -v a="${mod[$n]}" -v n="$n" 'BEGIN { print a / n * 1000 }')" "${peer[$n]}" \
    "$(awk -v a="${peer[$n]}" -v n="$n" 'BEGIN { print a / n * 1000 }')" \
    "$(awk -v a="${mod[$n]}" -v b="${peer[$n]}" 'BEGIN { print a / b }')"
  last=$n
done
awk -v a="${mod[$first]}" -v b="${mod[$last]}" -v f="$first" -v l="$last" \
  'BEGIN { printf "growth %d/%d: %.1fx for %.0fx drawings\n", l, f, b / a, l / f }'
# The last run checked every drawing of its folder.
"$bin/pwadmin" --datasource "$work/ds" show "Projects\\B$last\\D$last" | grep -q 'PercentCompliant *[0-9]' ||
  { echo "compliance.sh: the last drawing got no compliance" >&2; exit 1; }
