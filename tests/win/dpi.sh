#!/usr/bin/env bash
# The designed windows on Wine's own Windows platform (not offscreen) at 96, 120, 144 and 192 dpi:
# the prefix's LogPixels is set to each scale in turn and TestWindowScale.exe runs on a virtual X
# screen. It checks the scale Qt applied, the list's font, and that no control's text is wider than
# the control; it keeps screenshots of the main window and the editor at each scale.
# Usage: tests/win/dpi.sh [BUILD_DIR] [PREFIX]
#   BUILD_DIR: the Windows build (default build/win64); PREFIX: the Qt prefix it was built against
#   (default: the one scripts/win-deps.sh reports). Screenshots: BUILD_DIR/dpi/<dpi>/*.png.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build/win64}" && pwd)
prefix=${2:-$(bash "$root/scripts/win-deps.sh" 2>/dev/null | tail -n 1)}
scales=(96 120 144 192)

if [[ ${3:-} == --under-xvfb ]]; then
    cd "$out/tests"
    status=0
    for dpi in "${scales[@]}"; do
        # Wine reads LogPixels when a process starts its display driver; a new server for each
        # scale makes sure nothing of the last one stays.
        timeout 60 "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
            >/dev/null 2>&1
        timeout 60 "$WINESERVER" -w || true
        shots=$out/dpi/$dpi
        rm -rf "$shots"
        mkdir -p "$shots"
        rc=0
        ZELVANE_EXPECT_DPI=$dpi ZELVANE_SCREENSHOT_DIR="Z:${shots//\//\\}" \
            timeout 300 "$WINE" TestWindowScale.exe -platform windows -o "Z:$shots/TestWindowScale.txt,txt" \
            >"$shots/TestWindowScale.out" 2>&1 || rc=$?
        totals=$(grep -a '^Totals:' "$shots/TestWindowScale.txt" 2>/dev/null | tail -n 1) || true
        printf '%3s dpi: %s\n' "$dpi" "${totals:-no totals, exit $rc}"
        if ((rc != 0)) || [[ -z $totals ]]; then
            status=1
            grep -a -E '^(FAIL!|   Loc:|QWARN|QFATAL)' "$shots/TestWindowScale.txt" 2>/dev/null | head -n 20 || true
        fi
        timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    done
    exit $status
fi

[[ -f $out/tests/TestWindowScale.exe ]] || {
    echo "error: $out/tests/TestWindowScale.exe is missing (scripts/build-windows.sh builds it)" >&2
    exit 1
}
wine_dir=$out/wine-dpi
# shellcheck source=tests/win/wine-env.sh
source "$here/wine-env.sh"
wine_prefix_ready
# The real Windows platform of Qt: nothing of an offscreen run may leak in.
unset QT_QPA_PLATFORM QT_QPA_FONTDIR QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="Z:$prefix/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
export ZELVANE_TEST_SOURCE_DIR="Z:$root"
export WINE WINESERVER
start=$(date +%s)
status=0
timeout 1500 xvfb-run -a -s "-screen 0 1920x1200x24" "$here/dpi.sh" "$out" "$prefix" --under-xvfb || status=$?
echo "== the windows at four scales under Wine took $(($(date +%s) - start)) s; screenshots in $out/dpi"
if ((status != 0)); then
    echo "Windows scaling test FAILED" >&2
    exit 1
fi
echo "Windows scaling test passed"
