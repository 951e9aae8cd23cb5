#!/usr/bin/env bash
# The title-block report run over 50 and COUNT drawings of one selection (copy out, record export,
# blockpeek per drawing, every line checked) against the same blockpeek runs in a shell loop.
# Run: BUILD_DIR=build/main bench/dgnlist.sh (COUNT default 500).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build/main}
bench=$(find "$build" -name dgnlist_bench -type f | head -1)
blockpeek=$(realpath "$build/bin/blockpeek")
count=${COUNT:-500}
printf '| drawings | run s | shell loop s | run / loop |\n|---:|---:|---:|---:|\n'
for n in $((count / 10)) "$count"; do
  "$bench" "$n" "$blockpeek" 2>/dev/null | awk '{printf "| %d | %.2f | %.2f | %.2f |\n", $1, $2, $3, $2 / $3}'
done
