# Sourced by the end-to-end bench scripts: the add-in installed into a fresh prefix and the timing
# helpers they share. The sourcing script sets NAME (its own name, for messages and the work folder)
# before sourcing, and ROUNDS_DEFAULT when its default number of rounds is not 3; afterwards top,
# bin and rounds come from the environment (BIN, ROUNDS) or those defaults.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${BIN:-$top/build/main/bin}" && pwd)
rounds=${ROUNDS:-${ROUNDS_DEFAULT:-3}}

# The machine's load averages (1, 5 and 15 minutes), printed beside the figures.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# bench_install COMMAND TOOL...: ends the script when a tool is missing from $bin; otherwise makes
# the work folder $work (kept at exit when KEEP is set), installs the add-in into a prefix under it
# with COMMAND its only command, and sets drive (the prefix's C:) and home (the add-in's folder).
bench_install() {
  local command=$1 tool
  shift
  for tool in "$@" corvane.dll; do
    [ -e "$bin/$tool" ] || { echo "$NAME.sh: $bin/$tool is missing" >&2; exit 1; }
  done
  work=$(mktemp -d "/tmp/corvane_${NAME}_bench.XXXXXX")
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  export CORVANE_PREFIX=$work/prefix CORVANE_REGISTRY=$work/prefix/system.reg TEMP='C:\Temp' USERNAME=bench
  # Switches of the tests (fault injection, transcripts, paced sleeps) stay off in a measurement.
  unset CORVANE_SLEEP_SCALE CORVANE_UI_TRANSCRIPT CORVANE_DATASOURCE CORVANE_OPEN CORVANE_FAULT \
    CORVANE_USTATION_RECORD
  BUILD_DIR=$(dirname "$bin") bash "$top/scripts/install" > /dev/null
  drive=$CORVANE_PREFIX/drive_c
  home="$drive/Program Files/Corvane"
  echo "$command" > "$home/sys/Commands.txt"
  mkdir -p "$drive/Temp"
}

now() { date +%s.%N; }

# The lower of a best time so far (empty for none) and a new time.
lower() {
  if [ -z "$1" ] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi
}
