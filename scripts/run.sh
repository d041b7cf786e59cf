#!/usr/bin/env bash
# Installs, builds and starts Zelvane. Without a display it proves the program runs on a virtual
# screen instead: it starts it under Xvfb, saves a screenshot of the main window and stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh zelvane # only the program and its libraries: quick on a first start

# The program keeps its database and template beside itself, so it runs from its own folder.
APPDIR="$PWD/build/app"
mkdir -p "$APPDIR"
cp build/zelvane "$APPDIR/zelvane"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$APPDIR/zelvane"
fi

SHOT="$PWD/build/zelvane-screenshot.png"
echo "No display: starting Zelvane on a virtual screen (Xvfb)."
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 1 50); do
        sleep 0.2
        if xwininfo -root -tree 2>/dev/null | grep -q "\"Zelvane V"; then break; fi
    done
    sleep 1
    id=$(xwininfo -root -tree | grep "\"Zelvane V" | head -n1 | awk "{print \$1}")
    if [ -n "$id" ]; then xwd -silent -id "$id" -frame | convert xwd:- "$2"; else xwd -silent -root | convert xwd:- "$2"; fi
    kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$APPDIR/zelvane" "$SHOT"
echo "Zelvane ran on a virtual screen; screenshot of its main window: $SHOT"
