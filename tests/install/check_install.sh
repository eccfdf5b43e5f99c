#!/usr/bin/env bash
# check_install.sh BUILD SOURCE: installs the build into a scratch prefix and checks what lands
# where: the two programs, the help file, the desktop entry and the metainfo (validated with
# the desktop's own tools), and the icon at every size.
set -euo pipefail
build=$1; source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in pictavo pictavo-image; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done
cmp -s "$prefix/share/pictavo/pictavo.hlp" "$source/data/pictavo.hlp" \
  || fail "share/pictavo/pictavo.hlp is missing or differs from data/pictavo.hlp"

desktop=$prefix/share/applications/org.pictavo.Pictavo.desktop
metainfo=$prefix/share/metainfo/org.pictavo.Pictavo.metainfo.xml
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -qx 'Exec=pictavo' "$desktop" || fail "the desktop entry does not start pictavo"
grep -qx 'Categories=Graphics;Viewer;' "$desktop" || fail "the desktop entry has other categories"
if grep -q '^MimeType=' "$desktop"; then fail "the desktop entry claims file types it cannot open"; fi

# Each icon a PNG of its own size: the width and height stand in the IHDR chunk at bytes 16..23.
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/org.pictavo.Pictavo.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
  read -r w h < <(od -An -j16 -N8 -tu1 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$icon is ${w}x${h}"
done
echo "install layout: all in place under a scratch prefix"
