#!/usr/bin/env bash
# Times the catalogue build, conversion, copy and view on a folder that answers every
# file-system call late, as a network share does, beside the plain tools on the same folder.
#
#   bench/share-bench.sh [--delay-ms D] [--runs N] [--readers N] [--only MEASURE,...]
#                        [--no-types] [--local] [--log DIR] [--scratch DIR] CORPUS
#
# CORPUS is a folder made by make-corpus.sh (sets A, B, D and E are used). It is mounted through
# build/bench/delayfs, which makes each lookup, open, readdir and read wait D ms (default 5),
# and each measure runs there, Pictavo's and its peer's runs taking turns, N times each
# (default 3; the medians are shown):
#   build-D     catalogue-bench over D (1000 JPEG 640x480)   vs cat, many readers (files/s)
#   build-A     catalogue-bench over A (200 JPEG 4000x3000)  vs cat, many readers
#   convert-B   convert-bench B (PNG) to jpeg, output local  vs cat, many readers
#   convert-E   convert-bench E (TIFF) to bmp, output local  vs cat, many readers
#   copy-D      copy-bench of D into a local folder          vs cp -r, then syncfs of the target
#   view-A      view-bench of A/A_00001.jpg (4000x3000)      vs cat of it on the share + djpeg
#                                                               of it from the local disk
#   move-D      copy-bench --move of a copy of D, on a share  vs mv, then syncfs of the target
#               that also removes files, into a local folder
# "cat, many readers" is --readers cat processes (default 60) started at once by xargs, each
# given an equal share of the files. With --local the same measures but move-D run on CORPUS itself, and
# two more copies are made (their files are made in CORPUS once, when missing):
#   copy-small  copy-bench of 10,000 files of 10 KB          vs cp -r, then syncfs
#   copy-big    copy-bench of one 1 GB file                  vs cp -r, then syncfs
# (locally the copies are also shown with cp -r, then sync of each file by name).
# --only picks measures by name; --no-types makes the share's listings carry no entry types;
# --log DIR keeps the share's log of every call of each Pictavo run (DIR/MEASURE-RUN.log) and
# prints what it shows: calls per file, and how many files and calls were in flight.
# Outputs and the mount point go into a scratch folder under --scratch (default: the build
# folder, on the project's own disk), removed at the end; CORPUS is only read.
# BENCH_BIN may name the folder of the bench programs (default build/bench).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 1
}

delay=5
runs=3
readers=60
only=
no_types=0
local_mode=0
log_dir=
scratch_parent=$root/build
bin=${BENCH_BIN:-$root/build/bench}
corpus=
while [ $# -gt 0 ]; do
  case "$1" in
    --delay-ms) [ $# -ge 2 ] || usage; delay=$2; shift ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --readers) [ $# -ge 2 ] || usage; readers=$2; shift ;;
    --only) [ $# -ge 2 ] || usage; only=",$2,"; shift ;;
    --no-types) no_types=1 ;;
    --local) local_mode=1 ;;
    --log) [ $# -ge 2 ] || usage; log_dir=$2; shift ;;
    --scratch) [ $# -ge 2 ] || usage; scratch_parent=$2; shift ;;
    -h|--help) usage ;;
    -*) echo "share-bench: unknown option $1" >&2; usage ;;
    *) [ -z "$corpus" ] || { echo "share-bench: one CORPUS only" >&2; usage; }; corpus=$1 ;;
  esac
  shift
done
[ -n "$corpus" ] && [ -d "$corpus" ] || usage
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "share-bench: --runs takes a whole number >= 1" >&2; exit 1; }
[[ "$readers" =~ ^[1-9][0-9]*$ ]] || { echo "share-bench: --readers takes a whole number >= 1" >&2; exit 1; }
[[ "$delay" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "share-bench: --delay-ms takes milliseconds" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd)

"$root/scripts/install-bench-deps"

for b in catalogue-bench convert-bench copy-bench view-bench; do
  [ -x "$bin/$b" ] || { echo "share-bench: $bin/$b not found; build the benchmarks first" >&2; exit 1; }
done
delayfs=$bin/delayfs
if [ "$local_mode" = 0 ] && [ ! -x "$delayfs" ]; then
  # A build folder configured before libfuse3's headers were installed has no such target yet.
  cmake "$root/build" >/dev/null && cmake --build "$root/build" --target delayfs >/dev/null ||
    { echo "share-bench: cannot build delayfs (libfuse3-dev and fuse3 are needed)" >&2; exit 1; }
fi

mkdir -p "$scratch_parent"
scratch=$(mktemp -d "$scratch_parent/pictavo-share.XXXXXX")
share=$scratch/share
mounted=0
cleanup() {
  [ "$mounted" = 1 ] && fusermount3 -u "$share" 2>/dev/null
  mountpoint -q "$scratch/move-share" 2>/dev/null && fusermount3 -u "$scratch/move-share"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
[ -z "$log_dir" ] || { mkdir -p "$log_dir"; log_dir=$(cd "$log_dir" && pwd); }
call_log=$scratch/calls.log

cores=$(nproc)
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR) print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
want() { [ -z "$only" ] || [[ "$only" == *",$1,"* ]]; }
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }  # KEY: the value of KEY=V in a bench's last line

# The copy sets of the local measures, random bytes so nothing compresses or deduplicates.
make_copy_sets() {
  if [ ! -d "$corpus/copy-small" ]; then
    mkdir "$corpus/copy-small.tmp"
    head -c $((10240 * 10000)) /dev/urandom |
      split -b 10240 -d -a 5 --additional-suffix=.bin - "$corpus/copy-small.tmp/f"
    mv "$corpus/copy-small.tmp" "$corpus/copy-small"
  fi
  if [ ! -d "$corpus/copy-big" ]; then
    mkdir "$corpus/copy-big.tmp"
    head -c 1073741824 /dev/urandom >"$corpus/copy-big.tmp/big.bin"
    mv "$corpus/copy-big.tmp" "$corpus/copy-big"
  fi
}

if [ "$local_mode" = 1 ]; then
  { want copy-small || want copy-big; } && make_copy_sets
  src=$corpus
  where="local folder $corpus ($(df --output=source "$corpus" | tail -n 1))"
else
  mkdir "$share"
  layer=("$delayfs" "$corpus" "$share" --delay-ms "$delay")
  [ "$no_types" = 1 ] && layer+=(--no-types)
  [ -n "$log_dir" ] && layer+=(--log "$call_log")
  "${layer[@]}"
  mounted=1
  # The kernel looks up a name not seen before on this mount one at a time per folder; once it
  # knows a name, its lookups after the cache has expired go out side by side, as they do to a
  # share that has been used before. So every name is looked up once, untimed.
  for s in A B D E; do ls -l "$share/$s" >/dev/null; done
  src=$share
  where="delayfs over $corpus, $delay ms a call"
  [ "$no_types" = 0 ] || where+=", no entry types"
fi

# The layer reads the corpus from the page cache, so the share's own delay is all that differs.
for s in A B D E; do cat "$corpus/$s"/* >/dev/null 2>&1 || true; done

# On the share, names and attributes stay cached for a second after a call; every timed run
# starts once they have gone, as after any pause of a user's.
settle() { [ "$local_mode" = 1 ] || sleep 1.5; }
# The log starts anew for each of Pictavo's runs; with --log it is kept per measure and run.
log_start() { [ -z "$log_dir" ] || : >"$call_log"; }
log_keep() { [ -z "$log_dir" ] || cp "$call_log" "$log_dir/$1-$2.log"; }

# What a run's log shows: calls per opened file, and the mean and largest numbers of files
# and of calls in flight over the span of the log.
log_summary() {
  local log=$1
  [ -s "$log" ] || return 0
  local counts files_flight calls_flight
  counts=$(awk '{ n[$3]++; if ($3 == "open") opened[$7] = 1 } END {
      for (p in opened) files++
      printf "files opened %d, calls per file:", files
      for (op in n) printf " %s %.2f", op, (files ? n[op] / files : 0) }' "$log")
  # One +1 and one -1 event per interval; the sweep weighs each count by how long it held.
  sweep() { sort -g -k1,1 -k2,2 | awk '
      NR == 1 { t0 = $1 } { if (NR > 1) area += c * ($1 - t); c += $2; t = $1; if (c > top) top = c }
      END { if (t > t0) printf "%.1f mean, %d most", area / (t - t0), top }'; }
  calls_flight=$(awk '{ print $1, 1; print $2, -1 }' "$log" | sweep)
  # A file is in flight from its lookup to its last read: calls on one path less than a
  # quarter of a second apart are one reading of it, and readings without an open (a listing's
  # stat) do not count.
  files_flight=$(sort -g -k1,1 "$log" | awk '
      function close_one(p) { if (o[p]) { print a[p], 1; print b[p], -1 } delete a[p]; o[p] = 0 }
      ($7 in a) && $1 - b[$7] > 0.25 { close_one($7) }
      !($7 in a) { a[$7] = $1; b[$7] = $2 }
      $2 > b[$7] { b[$7] = $2 }
      $3 == "open" { o[$7] = 1 }
      END { for (p in a) close_one(p) }' | sweep)
  echo "    share log: $counts; files in flight $files_flight; calls in flight $calls_flight"
}

# The peer of the reading measures: the set's files read by $readers cat processes at once,
# each given an equal share of them. Prints the seconds.
cat_readers() {
  local dir=$1 ext=$2 n per t0 t1
  local names=()
  n=$(find "$dir" -maxdepth 1 -type f -name "*.$ext" | wc -l)
  per=$(( (n + readers - 1) / readers ))
  t0=$(date +%s.%N)
  # The names come from the shell's own listing, which asks nothing of an entry: find's
  # -type f would stat each one where the share gives no entry types, one after another.
  names=("$dir"/*."$ext")
  printf '%s\0' "${names[@]}" | xargs -0 -r -P "$readers" -n "$per" cat >/dev/null
  t1=$(date +%s.%N)
  elapsed "$t0" "$t1"
}

# MEASURE, pictavo's figure, peer name, peer's figure, ratio, target, note.
header() {
  printf '%-44s %16s  %-28s %16s %7s  %s\n' measure pictavo peer 'peer' ratio target
}
row() {
  printf '%-44s %16s  %-28s %16s %7s  %s%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "${7:+  ($7)}"
}

measure_build() {  # NAME SET EXT TARGET
  local name=$1 set=$2 ext=$3 target=$4 dir=$src/$2 r line ours=() cpus=() peer=() n
  n=$(find "$corpus/$set" -maxdepth 1 -type f -name "*.$ext" | wc -l)
  for ((r = 1; r <= runs; r++)); do
    settle; log_start
    line=$("$bin/catalogue-bench" "$dir" --kind "$ext" 2>/dev/null)
    log_keep "$name" "$r"
    ours+=("$(tail -n 1 <<<"$line" | field seconds)")
    cpus+=("$(sed -n 's/.* cpu_s=\([0-9.]*\).*/\1/p' <<<"$line")")
    [[ "$line" == *boxes=* ]] && echo "  $name: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes" >&2
    settle
    peer+=("$(cat_readers "$dir" "$ext")")
  done
  local o p c
  o=$(printf '%s\n' "${ours[@]}" | median); p=$(printf '%s\n' "${peer[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  row "$name: $n $ext $(set_size "$set")" "$(awk -v n="$n" -v s="$o" 'BEGIN { printf "%.1f files/s", n / s }')" \
    "cat, $readers readers" "$(awk -v n="$n" -v s="$p" 'BEGIN { printf "%.1f files/s", n / s }')" \
    "$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.2f", p / o }')" "$target" \
    "$o s against $p s; Pictavo's CPU $c s, $(awk -v c="$c" -v o="$o" -v k="$cores" 'BEGIN { printf "%.0f%%", 100 * c / (o * k) }') of $cores cores"
  [ -z "$log_dir" ] || log_summary "$log_dir/$name-$(( (runs + 1) / 2 )).log"
}

set_size() {
  case "$1" in A) echo 4000x3000 ;; B) echo 1920x1080 ;; D) echo 640x480 ;; E) echo 2000x1500 ;; esac
}

measure_convert() {  # NAME SET EXT TO
  local name=$1 set=$2 ext=$3 to=$4 dir=$src/$2 r line ours=() peer=() n out=$scratch/out
  n=$(find "$corpus/$set" -maxdepth 1 -type f -name "*.$ext" | wc -l)
  for ((r = 1; r <= runs; r++)); do
    rm -rf "$out"
    settle; log_start
    line=$("$bin/convert-bench" "$dir" --kind "$ext" --to "$to" --dir "$out" 2>/dev/null | tail -n 1)
    log_keep "$name" "$r"
    ours+=("$(field seconds <<<"$line")")
    [[ "$line" == *boxes=* ]] && echo "  $name: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes" >&2
    settle
    peer+=("$(cat_readers "$dir" "$ext")")
  done
  local o p mb
  o=$(printf '%s\n' "${ours[@]}" | median); p=$(printf '%s\n' "${peer[@]}" | median)
  mb=$(du -sm --apparent-size "$out" | cut -f1)
  rm -rf "$out"
  row "$name: $n $ext $(set_size "$set") to $to" "$(awk -v n="$n" -v s="$o" 'BEGIN { printf "%.1f files/s", n / s }')" \
    "cat, $readers readers" "$(awk -v n="$n" -v s="$p" 'BEGIN { printf "%.1f files/s", n / s }')" \
    "$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.2f", p / o }')" - "$o s against $p s; $mb MB written"
  [ -z "$log_dir" ] || log_summary "$log_dir/$name-$(( (runs + 1) / 2 )).log"
}

measure_copy() {  # NAME DIR TARGET
  local name=$1 dir=$2 target=$3 r line ours=() peer=() each=() out=$scratch/out t0 t1 n mb wait=0
  [ "$local_mode" = 1 ] || wait=1.5
  n=$(find "$dir" -maxdepth 1 -type f | wc -l)
  mb=$(du -sm --apparent-size "$dir" | cut -f1)
  for ((r = 1; r <= runs; r++)); do
    rm -rf "$out"; sync -f "$scratch"
    log_start
    line=$("$bin/copy-bench" "$dir" "$out" --wait "$wait" 2>/dev/null | tail -n 1)
    log_keep "$name" "$r"
    ours+=("$(field seconds <<<"$line")")
    [[ "$line" == *boxes=* ]] && echo "  $name: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes" >&2
    # The peer: cp -r, then one sync of the target's file system (sync -f: syncfs), which
    # settles every copy at once and waits for whatever else that file system has to write.
    rm -rf "$out"; mkdir "$out"; sync -f "$scratch"
    settle
    t0=$(date +%s.%N)
    cp -r -- "$dir/." "$out" && sync -f "$out"
    t1=$(date +%s.%N)
    peer+=("$(elapsed "$t0" "$t1")")
    # Locally also with each copy and the folder synced by name, one after the other.
    if [ "$local_mode" = 1 ]; then
      rm -rf "$out"; mkdir "$out"; sync -f "$scratch"
      t0=$(date +%s.%N)
      cp -r -- "$dir/." "$out" && (cd "$out" && sync . ./*)
      t1=$(date +%s.%N)
      each+=("$(elapsed "$t0" "$t1")")
    fi
  done
  rm -rf "$out"
  local o p e=
  o=$(printf '%s\n' "${ours[@]}" | median); p=$(printf '%s\n' "${peer[@]}" | median)
  [ ${#each[@]} -eq 0 ] || e=$(printf '%s\n' "${each[@]}" | median)
  row "$name: $n files, $mb MB" "$(awk -v s="$o" 'BEGIN { printf "%.3f s", s }')" "cp -r, then syncfs" \
    "$(awk -v s="$p" 'BEGIN { printf "%.3f s", s }')" "$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.2f", p / o }')" \
    "$target" "throughput ratio; $(awk -v n="$n" -v s="$o" 'BEGIN { printf "%.1f", n / s }') against $(awk -v n="$n" -v s="$p" 'BEGIN { printf "%.1f", n / s }') files/s${e:+; cp -r, then sync of each file: $e s}"
  [ -z "$log_dir" ] || log_summary "$log_dir/$name-$(( (runs + 1) / 2 )).log"
}

# A move takes its files away, so it runs on a share of its own over a fresh copy of the set
# each time, one that lets files be removed; the set's names are looked up once, as above.
measure_move() {  # NAME SET
  local name=$1 set=$2 r line ours=() peer=() out=$scratch/out back=$scratch/move-back mnt=$scratch/move-share
  local t0 t1 n mb
  n=$(find "$corpus/$set" -maxdepth 1 -type f | wc -l)
  mb=$(du -sm --apparent-size "$corpus/$set" | cut -f1)
  mkdir -p "$mnt"
  mount_move() {
    rm -rf "$back" "$out"; cp -r -- "$corpus/$set" "$back"; sync -f "$scratch"
    local layer=("$delayfs" "$back" "$mnt" --delay-ms "$delay" --removals)
    [ "$no_types" = 1 ] && layer+=(--no-types)
    "${layer[@]}"
    ls -l "$mnt" >/dev/null
    settle
  }
  for ((r = 1; r <= runs; r++)); do
    mount_move
    line=$("$bin/copy-bench" "$mnt" "$out" --move 2>/dev/null | tail -n 1)
    fusermount3 -u "$mnt"
    ours+=("$(field seconds <<<"$line")")
    [[ "$line" == *boxes=* ]] && echo "  $name: $(grep -o 'boxes=[0-9]*' <<<"$line") message boxes" >&2
    mount_move
    mkdir "$out"
    t0=$(date +%s.%N)
    mv -- "$mnt"/* "$out"/ && sync -f "$out"
    t1=$(date +%s.%N)
    fusermount3 -u "$mnt"
    peer+=("$(elapsed "$t0" "$t1")")
  done
  rm -rf "$back" "$out"
  local o p
  o=$(printf '%s\n' "${ours[@]}" | median); p=$(printf '%s\n' "${peer[@]}" | median)
  row "$name: $n files, $mb MB" "$(awk -v s="$o" 'BEGIN { printf "%.3f s", s }')" "mv, then syncfs" \
    "$(awk -v s="$p" 'BEGIN { printf "%.3f s", s }')" "$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.2f", p / o }')" - \
    "throughput ratio; the removals in one folder are one at a time in the kernel, whoever asks"
}

measure_view() {  # NAME FILE (relative to the corpus) TARGET
  local name=$1 file=$2 target=$3 r line ours cat_s=() djpeg_s=() t0 t1 views=$runs
  [ "$views" -ge 5 ] || views=5
  settle; log_start
  line=$("$bin/view-bench" "$src/$file" --runs "$views" 2>/dev/null | tail -n 1)
  log_keep "$name" 1
  ours=$(field seconds <<<"$line")
  for ((r = 1; r <= views; r++)); do
    # The viewer's own runs find the name cached from the catalogue build before them; so does cat.
    stat "$src/$file" >/dev/null
    t0=$(date +%s.%N); cat "$src/$file" >/dev/null; t1=$(date +%s.%N)
    cat_s+=("$(elapsed "$t0" "$t1")")
    t0=$(date +%s.%N); djpeg -outfile /dev/null "$corpus/$file"; t1=$(date +%s.%N)
    djpeg_s+=("$(elapsed "$t0" "$t1")")
  done
  local c d
  c=$(printf '%s\n' "${cat_s[@]}" | median); d=$(printf '%s\n' "${djpeg_s[@]}" | median)
  row "$name: $file ($(du -k "$corpus/$file" | cut -f1) KB), median of $views" \
    "$(awk -v s="$ours" 'BEGIN { printf "%.4f s", s }')" "cat there + djpeg locally" \
    "$(awk -v c="$c" -v d="$d" 'BEGIN { printf "%.4f s", c + d }')" \
    "$(awk -v o="$ours" -v c="$c" -v d="$d" 'BEGIN { printf "%.2f", o / (c + d) }')" "$target" \
    "time ratio; cat $c s, djpeg $d s"
  [ -z "$log_dir" ] || log_summary "$log_dir/$name-1.log"
}

# The share's floor: one call's round trip, from a run of serial lookups of names not cached.
floor=
if [ "$local_mode" = 0 ]; then
  mapfile -t names < <(find "$corpus/D" -maxdepth 1 -type f -name '*.jpg' -printf '%f\n' | sort | head -n 20)
  settle
  t0=$(date +%s.%N); (cd "$share/D" && stat -c %s -- "${names[@]}" >/dev/null); t1=$(date +%s.%N)
  floor=$(awk -v a="$t0" -v b="$t1" -v n="${#names[@]}" 'BEGIN { printf "%.2f", 1000 * (b - a) / (n + 1) }')
fi

echo "== $where"
echo "   $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start, medians of $runs runs${floor:+, one call ${floor} ms on the share (serial lookups)}"
header
# The targets are the share's; on the local disk the figures are the baseline to keep.
share_target() { if [ "$local_mode" = 1 ]; then echo -; else echo "$1"; fi; }
want build-D && measure_build build-D D jpg "$(share_target '>= 0.9')"
want build-A && measure_build build-A A jpg "$(share_target '>= 0.8')"
want convert-B && measure_convert convert-B B png jpeg
want convert-E && measure_convert convert-E E tif bmp
want copy-D && measure_copy copy-D "$src/D" "$(share_target '>= 3')"
want view-A && measure_view view-A A/A_00001.jpg "$(share_target '<= 1.3')"
[ "$local_mode" = 1 ] || ! want move-D || measure_move move-D D
if [ "$local_mode" = 1 ]; then
  want copy-small && measure_copy copy-small "$corpus/copy-small" '>= 0.8'
  want copy-big && measure_copy copy-big "$corpus/copy-big" '>= 0.9'
fi
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
