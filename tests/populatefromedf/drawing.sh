# Writes the dgnbuild description of a drawing with the client's title and signature cells.
# Source this file, then:
#   drawing_desc KEY=VALUE... > drawing.txt && dgnbuild drawing.txt drawing.dgn
# Keys (all optional): plant disc part seq rev title1..title4 scale (title cell texts #1-#9,
# #42), sigrev0 sigdate0 sigcomment0 sigauth0, sigrev1 ... (revision rows 0-3), approvalrev,
# approver, cert=EPOCH (client watermark stamped then, status OK), consultant=OK|MOD,
# build=TEXT (the consultant watermark's dictionary line "Plant Design: TEXT\...").
drawing_desc() {
  local -A v=()
  local kv
  for kv in "$@"; do v[${kv%%=*}]=${kv#*=}; done
  local -a title=() sig=()
  local n r
  for ((n = 0; n < 43; n++)); do title[n]=" "; done
  for ((n = 0; n < 193; n++)); do sig[n]=" "; done
  title[0]=${v[plant]:- }; title[1]=${v[title1]:- }; title[2]=${v[title2]:- }
  title[3]=${v[title3]:- }; title[4]=${v[title4]:- }; title[5]=${v[disc]:- }
  title[6]=${v[part]:- }; title[7]=${v[scale]:- }; title[8]=${v[seq]:- }; title[41]=${v[rev]:- }
  for r in 0 1 2 3; do
    sig[21 + 5 * r]=${v[sigrev$r]:- }
    sig[122 + 16 * r]=${v[sigdate$r]:- }
    sig[24 + 5 * r]=${v[sigcomment$r]:- }
    sig[120 + 16 * r]=${v[sigauth$r]:- }
  done
  sig[179]=${v[approvalrev]:- }
  sig[177]=${v[approver]:- }
  echo "model 0 name=Sheet"
  echo 'cell "G-A1 TITLE DATA INFILL (5 DIGITS) v4"'
  for ((n = 0; n < 43; n++)); do
    printf 'text "%s" fields=1:%d component\n' "${title[n]}" "${#title[n]}"
  done
  echo 'cell "G-A1 SIGNATURE DATA INFILL v4"'
  for ((n = 0; n < 193; n++)); do
    printf 'text "%s" fields=1:%d component\n' "${sig[n]}" "${#sig[n]}"
  done
  if [ -n "${v[consultant]:-}" ]; then
    local status=1
    [ "${v[consultant]}" = OK ] || status=2
    printf 'watermark "KRL CELL WMK" user=drafter status=%s dict="Plant Design: %s\\cfg"\n' \
      "$status" "${v[build]:-unknown}"
  fi
  if [ -n "${v[cert]:-}" ]; then
    printf 'watermark "T-KRLMIN WATERMARK" user=certifier status=1 stamped=%s\n' "${v[cert]}"
  fi
}
