#!/usr/bin/env bash
# sheetprobe against the floor of the same work: a built drawing of 20,000 and of 200,000 elements
# (some 50 MB inflated at 200,000), read by sheetprobe (extraction into loose files, loading, report)
# and by `7z x` followed by zlib inflation of every stream into files, in one run each. Prints the
# best of $ROUNDS runs (default 3), the ratio to the floor, the time per element at both sizes and
# sheetprobe's peak memory. BIN: the folder holding sheetprobe and dgnbuild (default build/main/bin).
set -euo pipefail
NAME=sheetprobe
source "$(dirname "$0")/common.sh"
work=$(mktemp -d /tmp/sheetprobe_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/temp"
export TEMP=$work/temp CORVANE_PREFIX=$work/prefix

floor_py='
import os, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
for root, dirs, files in os.walk(src):
    for n, f in enumerate(files):
        data = open(os.path.join(root, f), "rb").read()
        out = data
        for i in range(len(data) - 1):
            if data[i] == 0x78 and (data[i] * 256 + data[i + 1]) % 31 == 0:
                try:
                    out = zlib.decompress(data[i:])
                    break
                except zlib.error:
                    out = b""
        open(os.path.join(dst, "%s_%d" % (os.path.basename(root), n)), "wb").write(out)
'

best() {  # best wall time in seconds of "$@" over $rounds runs; peak memory (KB) into $work/peak
  local b="" t m
  peak=0
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r t m <"$work/time"
    b=$(lower "$b" "$t")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$peak" >"$work/peak"
  echo "$b"
}

printf '%s' "$floor_py" >"$work/floor.py"
cat >"$work/floor.sh" <<SH
#!/usr/bin/env bash
rm -rf "$work/x" "$work/y" && mkdir -p "$work/y"
7z x -o"$work/x" "\$1" >/dev/null && /usr/bin/python3 "$work/floor.py" "$work/x" "$work/y"
SH
chmod +x "$work/floor.sh"

printf "machine: %s, %s cores; %s; load %s\n" "$(uname -m)" "$(nproc)" "$(date -u +%Y-%m-%d)" "$(load_average)"
declare -A sp fl
for n in 20000 200000; do
  echo "fill $n" | "$bin/dgnbuild" - "$work/d$n.dgn"
  sp[$n]=$(best "$bin/sheetprobe" "$work/d$n.dgn" -1 0 0 0 "$work/r$n.txt")
  mem=$(cat "$work/peak")
  fl[$n]=$(best "$work/floor.sh" "$work/d$n.dgn")
  inflated=$(du -sb "$work/y" | cut -f1)
  printf "%7d elements: file %8d bytes, inflated %9d bytes; sheetprobe %6.2f s (peak %d KB), floor %6.2f s, ratio %.2f\n" \
    "$n" "$(stat -c %s "$work/d$n.dgn")" "$inflated" "${sp[$n]}" "$mem" "${fl[$n]}" \
    "$(awk -v a="${sp[$n]}" -v b="${fl[$n]}" 'BEGIN { print a / b }')"
done
awk -v a="${sp[20000]}" -v b="${sp[200000]}" 'BEGIN {
  printf "per element: %.2f us at 20,000, %.2f us at 200,000 (growth 200,000/20,000: %.1fx for 10x elements)\n",
         a / 20000 * 1e6, b / 200000 * 1e6, b / a }'
