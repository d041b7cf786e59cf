#!/usr/bin/env bash
# Cross-compiles the Win32 layer (platform/win), the mstsc command line, the password protection
# and their tests with MinGW-w64, then runs the tests under Wine on a virtual X screen: once under
# the default ANSI code page 1252, once under a zh_CN locale (code page 936).
#
# Usage: tests/win/run.sh [BUILD_DIR]      (default: <repo>/build/win)
# Everything it makes stays in BUILD_DIR: objects, the test program, the Wine prefix, a HOME of its
# own and the zh_CN locale. Exit status 0 only when the build and both runs pass.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
screen_size=1280x1024

if [[ ${1:-} == --under-xvfb ]]; then
    # Second stage, inside xvfb-run: the two Wine runs. Set up by the first stage below.
    out=$2
    exe=$out/TestWinPlatform.exe
    common=(--expect-version "$ZELVANE_WIN_VERSION" --expect-screen "$screen_size")
    status=0

    start=$(date +%s)
    echo "== Wine run 1: default locale, code page 1252"
    LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 200 "$WINE" "$exe" "${common[@]}" --expect-acp 1252 || status=1
    echo "   took $(($(date +%s) - start)) s"

    start=$(date +%s)
    echo "== Wine run 2: zh_CN.UTF-8 locale, code page 936"
    LOCPATH=$out/locale LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
        timeout 60 "$WINE" "$exe" "${common[@]}" --expect-acp 936 || status=1
    echo "   took $(($(date +%s) - start)) s"

    timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    exit $status
fi

out=${1:-$root/build/win}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# ---- tools: install only what is missing ---------------------------------------------------------
CXX=x86_64-w64-mingw32-g++-posix
WINDRES=x86_64-w64-mingw32-windres
missing=()
command -v "$CXX" >/dev/null && command -v "$WINDRES" >/dev/null || missing+=(g++-mingw-w64-x86-64)
[[ -n $(command -v /usr/lib/wine/wine64 wine64 wine 2>/dev/null) &&
    -n $(command -v /usr/lib/wine/wineserver64 wineserver 2>/dev/null) ]] || missing+=(wine64)
command -v xvfb-run >/dev/null || missing+=(xvfb)
command -v xauth >/dev/null || missing+=(xauth)
command -v localedef >/dev/null && [[ -f /usr/share/i18n/locales/zh_CN && -f /usr/share/i18n/charmaps/UTF-8.gz ]] ||
    missing+=(locales)
if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "error: run as root or install: apt-get install -y g++-mingw-w64-x86-64 wine64 xvfb xauth locales" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y g++-mingw-w64-x86-64 wine64 xvfb xauth locales
fi

# ---- version resource from the project version ---------------------------------------------------
version=$(sed -n 's/^[[:space:]]*project([^)]*VERSION[[:space:]]\{1,\}\([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt" |
    head -n 1)
if [[ -z $version ]]; then
    echo "error: no project(... VERSION x.y.z.w ...) in $root/CMakeLists.txt" >&2
    exit 1
fi
IFS=. read -r major minor patch tweak <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/${major:-0}/g" -e "s/@PROJECT_VERSION_MINOR@/${minor:-0}/g" \
    -e "s/@PROJECT_VERSION_PATCH@/${patch:-0}/g" -e "s/@PROJECT_VERSION_TWEAK@/${tweak:-0}/g" \
    -e "s/@PROJECT_VERSION@/$version/g" "$root/resources/version.rc.in" >"$out/version.rc"
if grep -q '@[A-Z_]*@' "$out/version.rc"; then
    echo "error: unfilled placeholder in $out/version.rc" >&2
    exit 1
fi

# ---- build ---------------------------------------------------------------------------------------
start=$(date +%s)
echo "== building $out/TestWinPlatform.exe (version $version)"
"$WINDRES" -O coff -i "$out/version.rc" -o "$out/version.o"
"$CXX" -static -std=c++17 -Wall -Wextra -Werror -O1 -I"$root" \
    "$root"/platform/win/*.cpp "$root/platform/WinCommandLine.cpp" "$root/connection/RdpCrypt.cpp" \
    "$here"/*.cpp "$out/version.o" \
    -lcrypt32 -lversion -lshell32 -lole32 -lgdi32 -luser32 -lwtsapi32 \
    -o "$out/TestWinPlatform.exe"
echo "   took $(($(date +%s) - start)) s"

# ---- zh_CN locale of our own (code page 936 under Wine) -------------------------------------------
if [[ ! -f $out/locale/zh_CN.UTF-8/LC_CTYPE ]]; then
    mkdir -p "$out/locale"
    # localedef returns 1 for mere warnings; the made file is what counts.
    localedef -i zh_CN -f UTF-8 "$out/locale/zh_CN.UTF-8" || true
    if [[ ! -f $out/locale/zh_CN.UTF-8/LC_CTYPE ]]; then
        echo "error: localedef could not make zh_CN.UTF-8" >&2
        exit 1
    fi
fi

# ---- run under Wine ------------------------------------------------------------------------------
# A prefix, HOME and XDG folders of this build's own (the real user's folders are never touched),
# as the other Wine scripts have them. The prefix is made before the tests run, with Wine's
# first-start noise ("failed to open ... rundll32.exe: c0000135") kept in wineboot.log.
wine_dir=$out
# shellcheck source=tests/win/wine-env.sh
source "$here/wine-env.sh"
wine_prefix_ready
export WINE WINESERVER ZELVANE_WIN_VERSION=$major.${minor:-0}

start=$(date +%s)
status=0
timeout 280 xvfb-run -a -s "-screen 0 ${screen_size}x24" "$here/run.sh" --under-xvfb "$out" || status=$?
echo "== Wine step took $(($(date +%s) - start)) s"
if ((status != 0)); then
    echo "Windows layer tests FAILED (status $status)" >&2
    exit 1
fi
echo "Windows layer tests passed"
