#!/usr/bin/env bash
# The title-block report run over 50 and COUNT drawings of one selection (copy out, record export,
# blockpeek per drawing, every line checked) against the same blockpeek runs in a shell loop.
# Run: BIN=build/main/bin bench/dgnlist.sh (COUNT default 500).
set -euo pipefail
NAME=dgnlist
source "$(dirname "$0")/common.sh"
bench=$bin/dgnlist_bench
blockpeek=$bin/blockpeek
count=${COUNT:-500}
printf '| drawings | run s | shell loop s | run / loop |\n|---:|---:|---:|---:|\n'
for n in $((count / 10)) "$count"; do
  "$bench" "$n" "$blockpeek" 2>/dev/null | awk '{printf "| %d | %.2f | %.2f | %.2f |\n", $1, $2, $3, $2 / $3}'
done
