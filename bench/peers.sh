#!/usr/bin/env bash
# Times Pictavo's catalogue build against the tools a user would reach for to make thumbnails
# of the same files, in the same run.
#
#   bench/peers.sh [--size WxH] [--runs N] [--skip PEER,...] [--bench PATH] DIR...
#
# For each DIR, on the files of its most common image kind (top level, as the catalogue lists
# them), it times:
#   pictavo        build/bench/catalogue-bench DIR --kind KIND: one catalogue build
#                  (pictavo+start: the same run timed as a whole process, as the peers are)
#   vipsthumbnail  one process per core, one thread each
#   mogrify        ImageMagick, one process (with its own threads), -thumbnail WxH!
#   gm mogrify     GraphicsMagick, the same
#   djpeg 1/8      JPEG only: decode at 1/8 scale, one process per file started by xargs, one
#                  per core at a time: the decode floor, not a thumbnailer
# and prints files/s for each and Pictavo's ratio to the fastest. Peers write into a scratch
# folder that is removed at the end, never into DIR. --runs N keeps the best of N runs;
# --skip leaves out peers by name (vipsthumbnail, mogrify, gm-mogrify, djpeg-1_8).
# CATALOGUE_BENCH may name the catalogue-bench binary instead of --bench.
#
#   bench/peers.sh --sheets [--size WxH] [--runs N] [--skip PEER,...] DIR...
#
# times printed contact sheets instead: every file of the kind as cells of 3 x the thumbnail
# size at a pitch of cell + 100 with the file name under each, into a PDF, A4 at 300 dpi:
#   pictavo           build/bench/print-bench DIR: one Print Thumb to the PDF printer
#   montage           ImageMagick montage of the same grid, pages written as JPEG (quality 94,
#                     what Qt's PDF writer uses) and put into a PDF by img2pdf, since Debian's
#                     ImageMagick policy forbids writing PDF; resource limits raised so that
#                     it can hold every picture
#   montage-jpegsize  the same with -define jpeg:size, so that JPEG files are decoded
#                     DCT-scaled as Pictavo does
# with files/s, the PDF's size and peak memory. PRINT_BENCH may name the print-bench binary.
#
#   bench/peers.sh --fileops [--runs N] [--scratch DIR]
#
# The file commands instead, on files it makes itself in a scratch folder under DIR (default:
# the build folder, on the project's own disk), removed at the end:
#   copy, one 1 GB file        copy-bench (the real CopyOneFile, synced) vs cp, then sync of
#   copy, 10,000 x 10 KB       the copied files and their folder (the same durability)
#   delete, 10,000 files       delete-bench (Delete of every item, with the rebuild) vs rm
# and prints each time with Pictavo's throughput ratio (copy) or time ratio (delete).
#
#   bench/peers.sh --convert bmp|gif|jpeg|pcx|png|tiff [--runs N] [--skip PEER,...] DIR...
#
# times the Convert command instead: every file of DIR's commonest kind converted to the target
# with the viewer's save settings (24-bit colour, JPEG quality 25, LZW TIFF, interlaced PNG):
#   pictavo        build/bench/convert-bench DIR --to KIND: one Convert command
#                  (pictavo+start: the whole process, the untimed catalogue build included)
#   mogrify        ImageMagick at the same settings, an equal share of the files for each of
#                  one process per core (xargs -P)
#   gm-mogrify     GraphicsMagick's mogrify -output-directory, the same way
#   vips           vips copy, one process per file, one per core at a time (xargs -P)
# with files/s and the output's total size for each, and Pictavo's ratios to the fastest.
#
#   bench/peers.sh --view FILE.jpg [--runs N]
#
# times the view command (view-bench: from the click to the picture painted) against djpeg
# decoding the same file to /dev/null, the median of N runs of each (at least 5).
# CONVERT_BENCH and VIEW_BENCH may name those binaries.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 1
}

size=40x40
runs=1
fileops=0
scratch_parent=$root/build
skip=,
sheets=no
bench=${CATALOGUE_BENCH:-$root/build/bench/catalogue-bench}
print_bench=${PRINT_BENCH:-$root/build/bench/print-bench}
convert_bench=${CONVERT_BENCH:-$root/build/bench/convert-bench}
view_bench=${VIEW_BENCH:-$root/build/bench/view-bench}
convert=
view=
dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) [ $# -ge 2 ] || usage; size=$2; shift ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --bench) [ $# -ge 2 ] || usage; bench=$2; shift ;;
    --skip) [ $# -ge 2 ] || usage; skip=",$2,"; shift ;;
    --sheets) sheets=yes ;;
    --convert) [ $# -ge 2 ] || usage; convert=$2; shift ;;
    --view) [ $# -ge 2 ] || usage; view=$2; shift ;;
    --fileops) fileops=1 ;;
    --scratch) [ $# -ge 2 ] || usage; scratch_parent=$2; shift ;;
    -h|--help) usage ;;
    -*) echo "peers: unknown option $1" >&2; usage ;;
    *) dirs+=("$1") ;;
  esac
  shift
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "peers: --runs takes a whole number >= 1" >&2; exit 1; }

# ---- The file commands against cp and rm ----

# Seconds a command takes, best of $runs; prepare runs untimed before each try.
best_of() {
  local prepare=$1; shift
  local best='' t0 t1 s r
  for ((r = 1; r <= runs; r++)); do
    eval "$prepare"
    sync
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
  done
  echo "$best"
}

# Pictavo's own timing of a run (the seconds= field of its last line), best of $runs.
best_own() {
  local prepare=$1; shift
  local best='' s r
  for ((r = 1; r <= runs; r++)); do
    eval "$prepare"
    sync
    s=$("$@" 2>/dev/null | tail -n 1 | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p')
    [ -n "$s" ] || { echo "peers: $1 failed" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
  done
  echo "$best"
}

cp_and_sync() {  # SRC OUT: copies the files of SRC into OUT, then syncs them and OUT
  cp -- "$1"/* "$2"/ && (cd "$2" && sync . ./*)
}
rm_all() { (cd "$1" && rm -f -- ./*); }

fileops_report() {
  local copy_bench=$root/build/bench/copy-bench delete_bench=$root/build/bench/delete-bench
  for b in "$copy_bench" "$delete_bench"; do
    [ -x "$b" ] || { echo "peers: $b not found; build the benchmarks first" >&2; exit 1; }
  done
  mkdir -p "$scratch_parent"
  work=$(mktemp -d "$scratch_parent/pictavo-fileops.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/big" "$work/small"
  head -c 1073741824 /dev/urandom >"$work/big/big.bin"
  head -c $((10240 * 10000)) /dev/urandom |
    split -b 10240 -d -a 5 --additional-suffix=.bmp - "$work/small/f"
  cat "$work/big/big.bin" "$work/small"/* >/dev/null  # both start from the page cache

  echo "== file commands in $work ($(df --output=source "$work" | tail -n 1)), best of $runs"
  printf '%-22s %10s %10s %12s %8s %s
' case pictavo peer 'peer is' ratio target
  local what src mb p c ratio
  for what in big small; do
    src=$work/$what
    mb=$(du -sm --apparent-size "$src" | cut -f1)
    p=$(best_own 'rm -rf "$work/out"' "$copy_bench" "$src" "$work/out")
    c=$(best_of 'rm -rf "$work/out"; mkdir "$work/out"' cp_and_sync "$src" "$work/out")
    ratio=$(awk -v p="$p" -v c="$c" 'BEGIN { printf "%.2f", c / p }')
    printf '%-22s %9ss %9ss %12s %8s %s
' "copy $what ($mb MB)" "$p" "$c" 'cp + sync' "$ratio" \
      "throughput >= $([ "$what" = big ] && echo 0.9 || echo 0.8) x cp"
  done
  rm -rf "$work/out"
  p=$(best_own 'rm -rf "$work/del"; cp -r "$work/small" "$work/del"' "$delete_bench" "$work/del")
  c=$(best_of 'rm -rf "$work/del"; cp -r "$work/small" "$work/del"' rm_all "$work/del")
  ratio=$(awk -v p="$p" -v c="$c" 'BEGIN { printf "%.2f", p / c }')
  printf '%-22s %9ss %9ss %12s %8s %s
' 'delete 10000 files' "$p" "$c" rm "$ratio" 'time <= 2 x rm'
}

if [ "$fileops" = 1 ]; then
  fileops_report
  exit 0
fi

[ ${#dirs[@]} -gt 0 ] || [ -n "$view" ] || usage
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "peers: --size takes WxH" >&2; exit 1; }
[ -z "$convert" ] || [[ "$convert" =~ ^(bmp|gif|jpeg|pcx|png|tiff)$ ]] ||
  { echo "peers: --convert takes bmp, gif, jpeg, pcx, png or tiff" >&2; exit 1; }
if [ -n "$view" ]; then
  [ -x "$view_bench" ] || { echo "peers: $view_bench not found; build the view-bench target first" >&2; exit 1; }
elif [ -n "$convert" ]; then
  [ -x "$convert_bench" ] || { echo "peers: $convert_bench not found; build the convert-bench target first" >&2; exit 1; }
elif [ "$sheets" = yes ]; then
  [ -x "$print_bench" ] || { echo "peers: $print_bench not found; build the print-bench target first" >&2; exit 1; }
else
  [ -x "$bench" ] || { echo "peers: $bench not found; build the catalogue-bench target first" >&2; exit 1; }
fi

"$root/scripts/install-bench-deps"

cores=$(nproc)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# The kind the catalogue would be asked for: the commonest of the eight listing extensions.
kind_of() {
  find "$1" -maxdepth 1 -type f -printf '%f\n' | sed -n 's/.*\.\([^.]*\)$/\1/p' |
    tr '[:upper:]' '[:lower:]' | grep -xE 'bmp|gif|ico|jpg|pcx|png|tif|wmf' | sort | uniq -c |
    sort -k1,1nr -k2 | awk 'NR == 1 { print $2 }'
}

# Runs one peer in DIR, its output going to a fresh scratch folder. Sets seconds, rss_mb, made.
run_peer() {
  local name=$1 dir=$2; shift 2
  local out="$scratch/$name" t0 t1 rc=0
  rm -rf "$out"; mkdir -p "$out"
  t0=$(date +%s.%N)
  (cd "$dir" && OUT="$out" /usr/bin/time -f '%M %U %S' -o "$scratch/$name.rss" "$@") \
    >"$scratch/$name.log" 2>&1 || rc=$?
  t1=$(date +%s.%N)
  seconds=$(elapsed "$t0" "$t1")
  rss_mb=$(awk 'END { printf "%.1f", $1 / 1024 }' "$scratch/$name.rss" 2>/dev/null || echo "?")
  cpu_s=$(awk 'END { printf "%.2f", $2 + $3 }' "$scratch/$name.rss" 2>/dev/null || echo "?")
  made=$(find "$out" -type f | wc -l)
  if [ "$rc" -ne 0 ]; then
    echo "  $name exited with $rc; last lines of its output:" >&2
    tail -n 3 "$scratch/$name.log" | sed 's/^/    /' >&2
  fi
}

# Each peer reads the bare names, NUL-separated, from the list on stdin and runs in DIR.
peer_vips() {
  local per=$(( (${#files[@]} + cores - 1) / cores ))
  run_peer vipsthumbnail "$1" env VIPS_CONCURRENCY=1 \
    xargs -0 -P "$cores" -n "$per" vipsthumbnail --size "$size!" -o "$scratch/vipsthumbnail/%s.png" \
    <"$scratch/list"
}
peer_im() {
  run_peer mogrify "$1" xargs -0 mogrify -path "$scratch/mogrify" -format png -thumbnail "$size!" \
    <"$scratch/list"
}
peer_gm() {
  run_peer gm-mogrify "$1" xargs -0 gm mogrify -output-directory "$scratch/gm-mogrify" \
    -format png -thumbnail "$size!" <"$scratch/list"
}
peer_djpeg() {
  # One djpeg process per file, started straight by xargs (no shell between), so that the floor
  # is the decoding and not the process starts of a wrapper.
  run_peer djpeg-1_8 "$1" xargs -0 -P "$cores" -I{} \
    djpeg -scale 1/8 -outfile "$scratch/djpeg-1_8/{}.ppm" {} <"$scratch/list"
}

# Sets kind, files and n for DIR, writes the NUL-separated list of names, and reads the files
# once so that everyone reads from the page cache, not the first one from the disk.
list_files() {
  local dir=$1
  kind=$(kind_of "$dir")
  [ -n "$kind" ] || { echo "peers: no image files of the eight kinds in $dir" >&2; return 1; }
  files=()
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    find "$dir" -maxdepth 1 -type f -iname "*.$kind" -printf '%f\0' | sort -z)
  n=${#files[@]}
  printf '%s\0' "${files[@]}" >"$scratch/list"
  (cd "$dir" && cat -- "${files[@]}" >/dev/null)
}

report_dir() {
  local dir=$1 kind n
  list_files "$dir" || return 1

  local peers=(pictavo) p
  for p in vipsthumbnail mogrify gm-mogrify djpeg-1_8; do
    [[ "$skip" == *",$p,"* ]] && continue
    [ "$p" = djpeg-1_8 ] && [ "$kind" != jpg ] && continue
    peers+=("$p")
  done
  declare -A best_s=() best_rss=() best_made=()

  for ((r = 1; r <= runs; r++)); do
    for p in "${peers[@]}"; do
      case "$p" in
        pictavo)
          local line t0 t1
          t0=$(date +%s.%N)
          line=$(/usr/bin/time -f %M -o "$scratch/pictavo.rss" \
                   "$bench" "$dir" --kind "$kind" --size "$size" 2>"$scratch/pictavo.log" | tail -n 1) || {
            echo "  catalogue-bench failed:" >&2; tail -n 3 "$scratch/pictavo.log" | sed 's/^/    /' >&2; continue; }
          t1=$(date +%s.%N)
          seconds=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
          rss_mb=$(sed -n 's/.* peak_rss_mb=\([0-9.]*\).*/\1/p' <<<"$line")
          made=$(sed -n 's/.* files=\([0-9]*\).*/\1/p' <<<"$line")
          # The whole process too, start-up included, as the peers are timed.
          local whole
          whole=$(elapsed "$t0" "$t1")
          if [ -z "${best_s[pictavo+start]:-}" ] || awk -v a="$whole" -v b="${best_s[pictavo+start]}" 'BEGIN { exit !(a < b) }'; then
            best_s[pictavo+start]=$whole; best_made[pictavo+start]=$made
            best_rss[pictavo+start]=$(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/pictavo.rss")
          fi
          [[ "$line" == *boxes=* ]] && echo "  pictavo: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes (unreadable files)" >&2
          ;;
        vipsthumbnail) peer_vips "$dir" ;;
        mogrify) peer_im "$dir" ;;
        gm-mogrify) peer_gm "$dir" ;;
        djpeg-1_8) peer_djpeg "$dir" ;;
      esac
      if [ -z "${best_s[$p]:-}" ] || awk -v a="$seconds" -v b="${best_s[$p]}" 'BEGIN { exit !(a < b) }'; then
        best_s[$p]=$seconds; best_rss[$p]=$rss_mb; best_made[$p]=$made
      fi
    done
  done

  echo "== $dir: $n $kind files, thumbnails $size, $cores cores, best of $runs"
  printf '%-14s %11s %9s %10s %9s %9s\n' peer 'done' seconds files/s peak_mb pictavo/x
  local pictavo_rate fastest='' fastest_rate=0
  pictavo_rate=$(awk -v n="$n" -v s="${best_s[pictavo]:-0}" 'BEGIN { print (s > 0 ? n / s : 0) }')
  for p in pictavo+start "${peers[@]}"; do
    [ -n "${best_s[$p]:-}" ] || { printf '%-14s %11s\n' "$p" failed; continue; }
    local rate ratio
    rate=$(awk -v n="$n" -v s="${best_s[$p]}" 'BEGIN { print (s > 0 ? n / s : 0) }')
    ratio=$(awk -v a="$pictavo_rate" -v b="$rate" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-14s %11s %9s %10.1f %9s %9s\n' "$p" "${best_made[$p]}/$n" "${best_s[$p]}" "$rate" \
      "${best_rss[$p]}" "$ratio"
    # The fastest thumbnailer that made every thumbnail; the decode floor is not one.
    if [[ "$p" != pictavo* ]] && [ "$p" != djpeg-1_8 ] && [ "${best_made[$p]}" -ge "$n" ] &&
       awk -v a="$rate" -v b="$fastest_rate" 'BEGIN { exit !(a > b) }'; then
      fastest=$p; fastest_rate=$rate
    fi
  done
  if [ -n "$fastest" ]; then
    printf 'pictavo ratio to fastest peer (%s): %.2f\n' "$fastest" \
      "$(awk -v a="$pictavo_rate" -v b="$fastest_rate" 'BEGIN { print a / b }')"
  fi
  echo
}

# The sheet as Pictavo prints it on A4 at 300 dpi without margins: cells of 3 x the thumbnail,
# 100 apart, as many columns and rows as its row and page rules allow.
peer_montage() {
  local name=$1 dir=$2; shift 2
  local tw=${size%x*} th=${size#*x}
  local cw=$((3 * tw)) ch=$((3 * th))
  local cols=$((1 + (2480 - cw) / (cw + 100))) rows=$((1 + (3508 - 200 - ch) / (ch + 100)))
  mkdir -p "$scratch/policy"
  cat >"$scratch/policy/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
POLICY
  # montage takes its options first, then the files from the list, then the output pages.
  cat >"$scratch/montage-sheet" <<'SHEET'
#!/bin/sh
list=$1; shift
xargs -0 sh -c 'montage "$@" "$OUT/page-%03d.jpg"' montage "$@" <"$list" &&
  img2pdf "$OUT"/page-*.jpg -o "$OUT/sheet.pdf" && rm -f "$OUT"/page-*.jpg
SHEET
  chmod +x "$scratch/montage-sheet"
  run_peer "$name" "$dir" env MAGICK_CONFIGURE_PATH="$scratch/policy" "$scratch/montage-sheet" "$scratch/list" \
    "$@" -font DejaVu-Sans -label '%f' -pointsize 8 -density 300 -units PixelsPerInch \
    -geometry "${cw}x${ch}!+50+50" -tile "${cols}x${rows}" -quality 94
  pdf_mb=$(awk -v b="$(stat -c %s "$scratch/$name/sheet.pdf" 2>/dev/null || echo 0)" 'BEGIN { printf "%.2f", b / 1048576 }')
}

report_sheets() {
  local dir=$1 kind n
  list_files "$dir" || return 1

  local peers=(pictavo) p
  for p in montage montage-jpegsize; do
    [[ "$skip" == *",$p,"* ]] || peers+=("$p")
  done
  declare -A best_s=() best_rss=() best_pdf=() best_pages=()
  for ((r = 1; r <= runs; r++)); do
    for p in "${peers[@]}"; do
      local pages=-
      case "$p" in
        pictavo)
          local line
          line=$(/usr/bin/time -f %M -o "$scratch/pictavo.rss" "$print_bench" "$dir" --kind "$kind" --size "$size" \
                   2>"$scratch/pictavo.log" | tail -n 1) || {
            echo "  print-bench failed:" >&2; tail -n 3 "$scratch/pictavo.log" | sed 's/^/    /' >&2; continue; }
          seconds=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
          pdf_mb=$(sed -n 's/.* pdf_mb=\([0-9.]*\).*/\1/p' <<<"$line")
          pages=$(sed -n 's/.* pages=\([0-9]*\).*/\1/p' <<<"$line")
          # The print's own peak, after the untimed catalogue build.
          rss_mb=$(sed -n 's/.* peak_rss_mb=\([0-9.]*\).*/\1/p' <<<"$line")
          ;;
        montage) peer_montage montage "$dir" ;;
        montage-jpegsize)
          local tw=${size%x*} th=${size#*x}
          peer_montage montage-jpegsize "$dir" -define "jpeg:size=$((3 * tw))x$((3 * th))" ;;
      esac
      [ "$p" != pictavo ] && pages=$(pdfinfo "$scratch/$p/sheet.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
      if [ -z "${best_s[$p]:-}" ] || awk -v a="$seconds" -v b="${best_s[$p]}" 'BEGIN { exit !(a < b) }'; then
        best_s[$p]=$seconds; best_rss[$p]=$rss_mb; best_pdf[$p]=$pdf_mb; best_pages[$p]=${pages:-?}
      fi
    done
  done

  echo "== $dir: $n $kind files, cells of 3 x $size on A4 at 300 dpi, best of $runs"
  printf '%-17s %6s %9s %10s %8s %9s %9s\n' peer pages seconds files/s pdf_mb peak_mb pictavo/x
  local pictavo_rate
  pictavo_rate=$(awk -v n="$n" -v s="${best_s[pictavo]:-0}" 'BEGIN { print (s > 0 ? n / s : 0) }')
  for p in "${peers[@]}"; do
    [ -n "${best_s[$p]:-}" ] || { printf '%-17s %6s\n' "$p" failed; continue; }
    local rate ratio
    rate=$(awk -v n="$n" -v s="${best_s[$p]}" 'BEGIN { print (s > 0 ? n / s : 0) }')
    ratio=$(awk -v a="$pictavo_rate" -v b="$rate" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-17s %6s %9s %10.1f %8s %9s %9s\n' "$p" "${best_pages[$p]}" "${best_s[$p]}" "$rate" "${best_pdf[$p]}" \
      "${best_rss[$p]}" "$ratio"
  done
  echo
}

# The peers' settings for each target: extension, ImageMagick options, GraphicsMagick options
# (Line interlacing is its Adam7 for PNG), vips save options.
convert_settings() {
  case "$1" in
    bmp) ext=bmp im=(-format bmp -type TrueColor) gm=("${im[@]}") vo= ;;
    gif) ext=gif im=(-format gif) gm=("${im[@]}") vo= ;;
    jpeg) ext=jpg im=(-format jpg -quality 25) gm=("${im[@]}") vo='[Q=25]' ;;
    pcx) ext=pcx im=(-format pcx -type TrueColor) gm=("${im[@]}") vo= ;;
    png) ext=png im=(-format png -interlace PNG) gm=(-format png -interlace Line) vo='[interlace]' ;;
    tiff) ext=tif im=(-format tif -compress LZW) gm=("${im[@]}") vo='[compression=lzw]' ;;
  esac
}

# Total bytes of the files in a folder.
bytes_in() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

report_convert() {
  local dir=$1 kind n p
  list_files "$dir" || return 1
  convert_settings "$convert"
  local per=$(( (n + cores - 1) / cores ))

  local peers=(pictavo mogrify gm-mogrify vips)
  declare -A best_s=() best_rss=() best_made=() best_bytes=() best_sync=() best_cpu=()
  for ((r = 1; r <= runs; r++)); do
    for p in "${peers[@]}"; do
      [[ "$skip" == *",$p,"* ]] && continue
      case "$p" in
        pictavo)
          local line t0 t1 out="$scratch/pictavo"
          rm -rf "$out"
          t0=$(date +%s.%N)
          local printed
          printed=$(/usr/bin/time -f %M -o "$scratch/pictavo.rss" "$convert_bench" "$dir" --kind "$kind" \
                   --to "$convert" --dir "$out" 2>"$scratch/pictavo.log") || {
            echo "  convert-bench failed:" >&2; tail -n 3 "$scratch/pictavo.log" | sed 's/^/    /' >&2; continue; }
          t1=$(date +%s.%N)
          line=$(tail -n 1 <<<"$printed")
          seconds=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
          cpu_s=$(sed -n 's/.* cpu_s=\([0-9.]*\).*/\1/p' <<<"$printed")
          rss_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/pictavo.rss")
          made=$(find "$out" -type f | wc -l)
          local whole; whole=$(elapsed "$t0" "$t1")
          if [ -z "${best_s[pictavo+start]:-}" ] || awk -v a="$whole" -v b="${best_s[pictavo+start]}" 'BEGIN { exit !(a < b) }'; then
            best_s[pictavo+start]=$whole; best_made[pictavo+start]=$made; best_rss[pictavo+start]=$rss_mb
            best_bytes[pictavo+start]=$(bytes_in "$out")
          fi
          [[ "$line" == *boxes=* ]] && echo "  pictavo: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes" >&2
          ;;
        mogrify)
          run_peer mogrify "$dir" xargs -0 -P "$cores" -n "$per" \
            mogrify -path "$scratch/mogrify" "${im[@]}" <"$scratch/list" ;;
        gm-mogrify)
          run_peer gm-mogrify "$dir" xargs -0 -P "$cores" -n "$per" \
            gm mogrify -output-directory "$scratch/gm-mogrify" "${gm[@]}" <"$scratch/list" ;;
        vips)
          run_peer vips "$dir" xargs -0 -P "$cores" -I{} \
            vips copy {} "$scratch/vips/{}.$ext$vo" <"$scratch/list" ;;
      esac
      # Pictavo syncs every file it writes, and its folder, before it counts a file done; the
      # peers do not, so their time includes a sync of the files they wrote and of their folder
      # (sync FILE... is an fsync of each), shown apart as sync_s.
      local synced=0
      if [[ "$p" != pictavo ]]; then
        local s0 s1
        s0=$(date +%s.%N)
        find "$scratch/$p" -type f -print0 | xargs -0 -r sync -- "$scratch/$p"
        s1=$(date +%s.%N)
        synced=$(elapsed "$s0" "$s1")
        seconds=$(awk -v a="$seconds" -v b="$synced" 'BEGIN { printf "%.3f", a + b }')
      fi
      if [ -z "${best_s[$p]:-}" ] || awk -v a="$seconds" -v b="${best_s[$p]}" 'BEGIN { exit !(a < b) }'; then
        best_s[$p]=$seconds; best_rss[$p]=$rss_mb; best_made[$p]=$made; best_sync[$p]=$synced; best_cpu[$p]=$cpu_s
        best_bytes[$p]=$(bytes_in "$scratch/$p")
      fi
    done
  done

  echo "== $dir: $n $kind files to $convert, $cores cores, best of $runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-14s %9s %9s %9s %9s %10s %10s %9s %10s %10s\n' peer 'done' seconds sync_s files/s cpu_ms/file out_mb peak_mb \
    speed/x size/x
  local pictavo_rate fastest='' fastest_rate=0
  pictavo_rate=$(awk -v n="$n" -v s="${best_s[pictavo]:-0}" 'BEGIN { print (s > 0 ? n / s : 0) }')
  for p in pictavo pictavo+start mogrify gm-mogrify vips; do
    [[ "$skip" == *",$p,"* ]] && continue
    [ -n "${best_s[$p]:-}" ] || { printf '%-14s %9s\n' "$p" failed; continue; }
    local rate
    rate=$(awk -v n="$n" -v s="${best_s[$p]}" 'BEGIN { print (s > 0 ? n / s : 0) }')
    printf '%-14s %9s %9s %9s %9.2f %10s %10.1f %9s %10.2f %10.2f\n' "$p" "${best_made[$p]}/$n" "${best_s[$p]}" \
      "${best_sync[$p]:-0}" "$rate" \
      "$(awk -v c="${best_cpu[$p]:-}" -v n="$n" 'BEGIN { if (c == "") print "-"; else printf "%.1f", 1000 * c / n }')" \
      "$(awk -v b="${best_bytes[$p]}" 'BEGIN { print b / 1048576 }')" "${best_rss[$p]}" \
      "$(awk -v a="$pictavo_rate" -v b="$rate" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
      "$(awk -v a="${best_bytes[pictavo]:-0}" -v b="${best_bytes[$p]}" 'BEGIN { print (b > 0 ? a / b : 0) }')"
    if [[ "$p" != pictavo* ]] && [ "${best_made[$p]}" -ge "$n" ] &&
       awk -v a="$rate" -v b="$fastest_rate" 'BEGIN { exit !(a > b) }'; then
      fastest=$p; fastest_rate=$rate
    fi
  done
  if [ -n "$fastest" ]; then
    printf 'pictavo to fastest peer (%s): %.2f times its files/s, %.2f times its output size\n' "$fastest" \
      "$(awk -v a="$pictavo_rate" -v b="$fastest_rate" 'BEGIN { print a / b }')" \
      "$(awk -v a="${best_bytes[pictavo]:-0}" -v b="${best_bytes[$fastest]}" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  fi
  echo
}

report_view() {
  local file=$1 r=${runs} t0 t1
  [ "$r" -ge 5 ] || r=5
  local line djpeg=()
  line=$("$view_bench" "$file" --runs "$r" 2>"$scratch/view.log" | tail -n 1) || {
    echo "  view-bench failed:" >&2; tail -n 3 "$scratch/view.log" | sed 's/^/    /' >&2; return 1; }
  for ((i = 0; i < r; i++)); do
    t0=$(date +%s.%N); djpeg -outfile /dev/null "$file"; t1=$(date +%s.%N)
    djpeg+=("$(elapsed "$t0" "$t1")")
  done
  local view_s djpeg_s
  view_s=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  djpeg_s=$(printf '%s\n' "${djpeg[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  echo "== $file: median of $r runs"
  printf '%-24s %9s\n' 'view (click to painted)' "$view_s" 'djpeg to /dev/null' "$djpeg_s"
  printf 'view to djpeg: %.2f\n\n' "$(awk -v a="$view_s" -v b="$djpeg_s" 'BEGIN { print a / b }')"
}

status=0
if [ -n "$view" ]; then
  [ -f "$view" ] || { echo "peers: $view is not a file" >&2; exit 1; }
  report_view "$(cd "$(dirname "$view")" && pwd)/$(basename "$view")" || status=1
fi
for d in "${dirs[@]}"; do
  [ -d "$d" ] || { echo "peers: $d is not a directory" >&2; status=1; continue; }
  if [ -n "$convert" ]; then
    report_convert "$(cd "$d" && pwd)" || status=1
  elif [ "$sheets" = yes ]; then
    report_sheets "$(cd "$d" && pwd)" || status=1
  else
    report_dir "$(cd "$d" && pwd)" || status=1
  fi
done
exit "$status"
