#!/usr/bin/env bash
# The designed windows on Wine's own Windows platform (not offscreen) at 96, 120, 144 and 192 dpi:
# the prefix's LogPixels is set to each scale in turn and TestWindowScale.exe runs on a virtual X
# screen. It checks the scale Qt applied, the controls' font, and that no control's text is wider
# than the control; it keeps screenshots of the main window and the editor at each scale. Then the
# packaged zelvane.exe (with its own manifest) starts at that scale: its window must be scaled and
# lie on the screen where the run at the last scale left it, and a screenshot of it as Wine shows it
# is kept.
# Usage: tests/win/dpi.sh [BUILD_DIR] [PREFIX]
#   BUILD_DIR: the Windows build (default build/win64); PREFIX: the Qt prefix it was built against
#   (default: the one scripts/win-deps.sh reports). Screenshots: BUILD_DIR/dpi/<dpi>/*.png.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build/win64}" && pwd)
prefix=${2:-$(bash "$root/scripts/win-deps.sh" 2>/dev/null | tail -n 1)}
scales=(96 120 144 192)
screen_w=1920
screen_h=1200

if [[ ${3:-} == --under-xvfb ]]; then
    app=$4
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

        # The packaged program itself, with its own manifest: its window must come out scaled,
        # at least the designed client area times the scale, on the X screen.
        (cd "$app" && exec "$WINE" zelvane.exe >>"$shots/zelvane.log" 2>&1) &
        wid=
        deadline=$((SECONDS + 60))
        while [[ -z $wid ]] && ((SECONDS < deadline)); do
            wid=$(xdotool search --onlyvisible --name '^Zelvane V' 2>/dev/null | head -n 1) || true
            [[ -n $wid ]] || sleep 0.2
        done
        if [[ -z $wid ]]; then
            echo "    zelvane.exe showed no window within 60 s"
            status=1
        else
            sleep 1
            geometry=$(xdotool getwindowgeometry "$wid")
            read -r x y < <(sed -n 's/.*Position: \(-\{0,1\}[0-9]*\),\(-\{0,1\}[0-9]*\).*/\1 \2/p' <<<"$geometry")
            read -r width height < <(sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p' <<<"$geometry")
            import -window root -crop "${width}x${height}+${x}+${y}" +repage "$shots/zelvane.png" 2>/dev/null || true
            want_w=$((484 * dpi / 96))
            want_h=$((379 * dpi / 96))
            if ((width < want_w || height < want_h)); then
                echo "    zelvane.exe's window is ${width}x${height}, expected at least ${want_w}x${want_h}"
                status=1
            # Opened where the last run at another scale closed it: on the screen, whole.
            elif ((x < 0 || y < 0 || x + width > screen_w || y + height > screen_h)); then
                echo "    zelvane.exe's window at ${x},${y} (${width}x${height}) is not all on the ${screen_w}x${screen_h} screen"
                status=1
            else
                echo "    zelvane.exe's window: ${width}x${height} at ${x},${y} (client area at least ${want_w}x${want_h})"
            fi
            xdotool windowfocus --sync "$wid" 2>/dev/null || true
            xdotool key alt+F4 2>/dev/null || true
        fi
        timeout 15 "$WINESERVER" -w || timeout 10 "$WINESERVER" -k || true
    done
    exit $status
fi

missing=()
for tool in xdotool:xdotool xvfb-run:xvfb import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi
[[ -f $out/tests/TestWindowScale.exe ]] || {
    echo "error: $out/tests/TestWindowScale.exe is missing (scripts/build-windows.sh builds it)" >&2
    exit 1
}
wine_dir=$out/wine-dpi
# shellcheck source=tests/win/wine-env.sh
source "$here/wine-env.sh"
wine_prefix_ready
# The packaged program in a folder of its own in the prefix (it makes its list beside itself).
stage=$(ls -d "$out"/package/zelvane-*-win64 2>/dev/null | head -n 1)
[[ -n $stage ]] || {
    echo "error: no packaged program in $out/package (scripts/build-windows.sh makes it)" >&2
    exit 1
}
app=$WINEPREFIX/drive_c/Programs/Zelvane
rm -rf "$app"
mkdir -p "$app"
cp -r "$stage"/. "$app"/
# The real Windows platform of Qt: nothing of an offscreen run may leak in.
unset QT_QPA_PLATFORM QT_QPA_FONTDIR QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="Z:$prefix/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
export ZELVANE_TEST_SOURCE_DIR="Z:$root"
export WINE WINESERVER
start=$(date +%s)
status=0
timeout 1500 xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24" "$here/dpi.sh" "$out" "$prefix" --under-xvfb "$app" || status=$?
echo "== the windows at four scales under Wine took $(($(date +%s) - start)) s; screenshots in $out/dpi"
if ((status != 0)); then
    echo "Windows scaling test FAILED" >&2
    exit 1
fi
echo "Windows scaling test passed"
