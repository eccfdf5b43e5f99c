#!/usr/bin/env bash
# Installs what is missing, builds Pictavo (Release) and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps"
"$here/scripts/build" Release "$here/build"
cd "$here/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Pictavo under Xvfb."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./pictavo
fi
exec ./pictavo
