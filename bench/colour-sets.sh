#!/usr/bin/env bash
# What a colour profile costs the program's own commands: the catalogue build and conversions of
# photos with a profile, side by side with the same photos without one.
#
#   bench/colour-sets.sh [--profile adobe|prophoto|swapped] [--limit N] [--rounds N]
#                        [--to KINDS] WORK SET...
#
# For each SET folder, colour-bench --make writes its first N (default 40) JPEG, PNG or TIFF files
# twice into WORK/<set>/plain and WORK/<set>/profiled, re-encoded from the same pixels, the second
# with the profile embedded (made once, kept for later runs with the same settings). Then, in rounds that alternate plain and profiled, it times the
# catalogue build (catalogue-bench --warm, empty thumbnail cache) and one Convert of every file
# to each of KINDS (default "png bmp gif" for JPEG sets and "jpeg bmp gif" for the others).
# WORK should be outside the repository; its converted files are removed after each run.
# Lines, medians of the rounds, of the wall time and of the CPU time the benchmark reports (which
# a machine busy with other work disturbs less):
#   colour-sets set=S command=C files=N plain_s=P profiled_s=Q cost_percent=X
#               plain_cpu_s=P profiled_cpu_s=Q cpu_cost_percent=Y
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export QT_QPA_PLATFORM=offscreen
bench=${BENCH_DIR:-$here/../build/bench}
profile=adobe
limit=40
rounds=5
kinds=
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 1
}
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) [ $# -ge 2 ] || usage; profile=$2; shift ;;
    --limit) [ $# -ge 2 ] || usage; limit=$2; shift ;;
    --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift ;;
    --to) [ $# -ge 2 ] || usage; kinds=$2; shift ;;
    -h|--help) usage ;;
    -*) echo "colour-sets: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] || usage
work=$1
shift
for tool in colour-bench catalogue-bench convert-bench; do
  [ -x "$bench/$tool" ] || { echo "colour-sets: build $bench/$tool first" >&2; exit 1; }
done

# "WALL CPU": the seconds of a benchmark's last line and the CPU seconds it reports.
seconds() {
  awk '{ for (i = 1; i <= NF; i++) { if ($i ~ /^seconds=/) { sub(/seconds=/, "", $i); s = $i }
                                       if ($i ~ /^cpu_s=/) { sub(/cpu_s=/, "", $i); c = $i } } }
       END { print s, c }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for set in "$@"; do
  name=$(basename "$set")
  made=$work/$name
  stamp="$profile $limit $(realpath "$set")"
  if [ "$(cat "$made/.made" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$made"
    "$bench/colour-bench" "$set" --make "$made" --limit "$limit" --profile "$profile" >/dev/null
    echo "$stamp" >"$made/.made"
  fi
  files=$(find "$made/plain" -maxdepth 1 -type f | wc -l)
  first=$(find "$made/plain" -maxdepth 1 -type f -print -quit)
  case "$first" in
    *.jpg) to=${kinds:-png bmp gif} ;;
    *) to=${kinds:-jpeg bmp gif} ;;
  esac
  declare -A times=() cpu=()
  for ((round = 0; round < rounds; round++)); do
    for side in plain profiled; do
      read -r t c < <("$bench/catalogue-bench" "$made/$side" --warm 2>/dev/null | seconds)
      times[catalogue,$side]+="$t "
      cpu[catalogue,$side]+="$c "
      for kind in $to; do
        out=$made/out-$side-$kind
        read -r t c < <("$bench/convert-bench" "$made/$side" --to "$kind" --dir "$out" 2>/dev/null | seconds)
        rm -rf "$out"
        times[convert-$kind,$side]+="$t "
        cpu[convert-$kind,$side]+="$c "
      done
    done
  done
  for command in catalogue $(for kind in $to; do echo "convert-$kind"; done); do
    p=$(tr ' ' '\n' <<<"${times[$command,plain]}" | grep . | median)
    q=$(tr ' ' '\n' <<<"${times[$command,profiled]}" | grep . | median)
    pc=$(tr ' ' '\n' <<<"${cpu[$command,plain]}" | grep . | median)
    qc=$(tr ' ' '\n' <<<"${cpu[$command,profiled]}" | grep . | median)
    awk -v s="$name" -v c="$command" -v n="$files" -v p="$p" -v q="$q" -v pc="$pc" -v qc="$qc" \
      'BEGIN { printf "colour-sets set=%s command=%s files=%d plain_s=%.3f profiled_s=%.3f cost_percent=%.1f plain_cpu_s=%.3f profiled_cpu_s=%.3f cpu_cost_percent=%.1f\n", s, c, n, p, q, 100 * (q - p) / p, pc, qc, 100 * (qc - pc) / pc }'
  done
  unset times cpu
done
