#!/usr/bin/env bash
# The datasource client against bare SQLite: attribute records written through the
# pending-update path (select the record, set 10 columns, flush) on 100,000 documents, and
# document lookups by folder and name on 1,000, 10,000 and 100,000 documents. The peer runs the
# same statements on the same file with one prepared statement each. Datasources are built under
# /tmp and removed afterwards.
# PWCLIENT_BENCH: the program (default $BIN/pwclient_bench, BIN build/main/bin); WRITES, LOOKUPS as named.
set -euo pipefail
NAME=datasource
[ -z "${PWCLIENT_BENCH:-}" ] || : "${BIN:=$(dirname "$PWCLIENT_BENCH")}"
source "$(dirname "$0")/common.sh"
exe=${PWCLIENT_BENCH:-$bin/pwclient_bench}
[ -x "$exe" ] || { echo "no $exe (build the pwclient_bench target first)" >&2; exit 1; }
"$exe" "${WRITES:-10000}" "${LOOKUPS:-20000}"
