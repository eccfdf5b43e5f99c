#!/usr/bin/env bash
# Makes the benchmark corpus: six sets of photo-like images in OUT/A ... OUT/F.
#
#   bench/make-corpus.sh [--small | --scale DIV] [--seed N] [--sets ABCDEF] [--force] OUT
#
#   A  200 JPEG 4000x3000      D  1000 JPEG 640x480
#   B  200 PNG  1920x1080      E   100 TIFF (LZW) 2000x1500
#   C  200 BMP  1024x768 24-bit F 10000 JPEG 160x120
#
# --small makes 1/20 of each set (--scale DIV makes 1/DIV); sizes stay as listed. The same seed
# gives the same bytes on the same ImageMagick. A few plasma fractals per set are made once;
# every file is a cheap variation of one (crop offset, mirror, brightness/saturation/hue, and
# a label with its index), so that the codecs see photo-like detail without slow generation.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 1
}

scale=1
seed=1
sets=ABCDEF
force=0
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --small) scale=20 ;;
    --scale) [ $# -ge 2 ] || usage; scale=$2; shift ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift ;;
    --sets) [ $# -ge 2 ] || usage; sets=$2; shift ;;
    --force) force=1 ;;
    -h|--help) usage ;;
    -*) echo "make-corpus: unknown option $1" >&2; usage ;;
    *) [ -z "$out" ] || { echo "make-corpus: one OUT only" >&2; usage; }; out=$1 ;;
  esac
  shift
done
[ -n "$out" ] || usage
[[ "$scale" =~ ^[1-9][0-9]*$ ]] || { echo "make-corpus: --scale needs a whole number >= 1" >&2; exit 1; }
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "make-corpus: --seed needs a whole number" >&2; exit 1; }
[[ "$sets" =~ ^[A-F]+$ ]] || { echo "make-corpus: --sets takes letters A to F" >&2; exit 1; }

"$here/../scripts/install-bench-deps"

# set: count width height extension bases
declare -A spec=(
  [A]="200 4000 3000 jpg 2"
  [B]="200 1920 1080 png 2"
  [C]="200 1024 768 bmp 2"
  [D]="1000 640 480 jpg 4"
  [E]="100 2000 1500 tif 2"
  [F]="10000 160 120 jpg 4"
)

# The label's font is the system's sans-serif; without one the files go unlabelled.
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -f "$font" ] || font=

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.bases.XXXXXX")
trap 'rm -rf "$work"' EXIT

for s in $(echo "$sets" | fold -w1); do
  dir="$out/$s"
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    if [ "$force" -eq 1 ]; then
      # Only what an earlier run made goes, never a user's own files.
      find "$dir" -maxdepth 1 -type f -name "${s}_[0-9][0-9][0-9][0-9][0-9].*" -delete
    else
      echo "make-corpus: $dir is not empty (--force replaces an earlier corpus)" >&2
      exit 1
    fi
  fi
  mkdir -p "$dir"
done

nproc=$(nproc)
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { print b - a }'; }
export font work out

# One plasma per base, a tenth larger each way than the set's size so that crops can move.
base_one() {
  local s=$1 k=$2 w=$3 h=$4 seed=$5
  convert -seed "$seed" -size "$((w + w / 10))x$((h + h / 10))" plasma:fractal \
    -depth 8 "$work/$s$k.mpc"
}
export -f base_one

# Cheap, index-derived changes only: every step depends on the index and nothing else.
file_one() {
  local s=$1 i=$2 w=$3 h=$4 ext=$5 bases=$6
  local k=$((i % bases))
  local x=$(( (i * 37) % (w / 10 + 1) )) y=$(( (i * 53) % (h / 10 + 1) ))
  local bright=$((92 + i % 17)) sat=$((85 + (i * 7) % 31)) hue=$((90 + (i * 13) % 21))
  local pt=$((h / 25 < 10 ? 10 : h / 25))
  local name
  name=$(printf '%s_%05d' "$s" "$i")
  local args=("$work/$s$k.mpc" -crop "${w}x${h}+${x}+${y}" +repage)
  [ $((i % 2)) -eq 1 ] && args+=(-flop)
  args+=(-modulate "$bright,$sat,$hue")
  [ -n "$font" ] && args+=(-gravity southeast -font "$font" -fill white -stroke black
                           -strokewidth $((pt / 30 + 1)) -pointsize "$pt"
                           -annotate "+$((pt / 2))+$((pt / 3))" "$s $i")
  args+=(-strip -depth 8 -alpha off)
  case "$ext" in
    jpg) args+=(-quality 90 -sampling-factor 2x2 "$out/$s/$name.jpg") ;;
    png) args+=(-define "png:exclude-chunks=date,time" "$out/$s/$name.png") ;;
    bmp) args+=(-type TrueColor "BMP3:$out/$s/$name.bmp") ;;
    tif) args+=(-compress LZW "$out/$s/$name.tif") ;;
  esac
  convert "${args[@]}"
}
export -f file_one

start=$(date +%s.%N)
# Bases of all sets at once: they are the slow part and each is single-threaded.
for s in $(echo "$sets" | fold -w1); do
  read -r count w h ext bases <<<"${spec[$s]}"
  set_index=$(( $(printf '%d' "'$s") - 64 ))
  for ((k = 0; k < bases; k++)); do
    echo "$s $k $w $h $((seed * 100 + set_index * 10 + k))"
  done
done | xargs -P "$nproc" -n 5 bash -c 'base_one "$@"' _

for s in $(echo "$sets" | fold -w1); do
  read -r count w h ext bases <<<"${spec[$s]}"
  n=$(( (count + scale - 1) / scale ))
  t0=$(date +%s.%N)
  seq 1 "$n" | awk -v s="$s" -v w="$w" -v h="$h" -v e="$ext" -v b="$bases" \
      '{ print s, $1, w, h, e, b }' |
    xargs -P "$nproc" -n 6 bash -c 'file_one "$@"' _
  made=$(find "$out/$s" -maxdepth 1 -type f -name "${s}_*.$ext" | wc -l)
  [ "$made" -eq "$n" ] || { echo "make-corpus: set $s has $made files, wanted $n" >&2; exit 1; }
  printf '%s: %6d %s %sx%s  %6.1f s  %s\n' "$s" "$n" "$ext" "$w" "$h" \
    "$(since "$t0")" "$(du -sh "$out/$s" | cut -f1)"
done

{
  echo "seed=$seed scale=1/$scale sets=$sets"
  convert -version | head -1
  echo "font=${font:-none}"
} >"$out/corpus.txt"
printf 'corpus in %s, %.1f s\n' "$out" "$(since "$start")"
