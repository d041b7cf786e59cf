#!/usr/bin/env bash
# Runs every QtTest program of the Windows build under Wine, offscreen, one after the other, and
# prints each program's totals. Exit status 0 only when every program ran and none failed.
# Usage: tests/win/qt-tests.sh [BUILD_DIR] [PREFIX]
#   BUILD_DIR: the Windows build (default build/win64); PREFIX: the Qt prefix it was built against
#   (default: the one scripts/win-deps.sh reports).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build/win64}" && pwd)
prefix=${2:-$(bash "$root/scripts/win-deps.sh" 2>/dev/null | tail -n 1)}

if [[ ${3:-} == --under-xvfb ]]; then
    cd "$out/tests"
    results=$out/qt-test-results
    rm -rf "$results"
    mkdir -p "$results"
    status=0
    # The team list tests reach a PostgreSQL server of this machine: a new one for each program,
    # since each makes its own roles and databases.
    # shellcheck source=tests/win/pg-server.sh
    source "$here/pg-server.sh"
    trap pg_server_stop EXIT
    for exe in Test*.exe; do
        name=${exe%.exe}
        start=$(date +%s)
        if [[ $name == TestTeam* ]]; then
            pg_server_start || status=1
        fi
        # QtTest writes its log to a file only when given a Windows path under Wine.
        rc=0
        timeout 300 "$WINE" "$exe" -o "Z:$results/$name.txt,txt" \
            >"$results/$name.out" 2>&1 || rc=$?
        totals=$(grep -a '^Totals:' "$results/$name.txt" 2>/dev/null | tail -n 1) || true
        printf '%-24s %s (%s s)\n' "$name" "${totals:-no totals, exit $rc}" "$(($(date +%s) - start))"
        if ((rc != 0)) || [[ -z $totals ]]; then
            status=1
            grep -a -E '^(FAIL!|   Loc:|QWARN|QFATAL)' "$results/$name.txt" 2>/dev/null | head -n 40 || true
            if ((rc == 124)); then echo "   $name did not end within 300 s"; fi
        fi
        [[ $name != TestTeam* ]] || pg_server_stop
    done
    timeout 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    exit $status
fi

wine_dir=$out/wine
# shellcheck source=tests/win/wine-env.sh
source "$here/wine-env.sh"
wine_prefix_ready
# Offscreen windows. Wine does not hand QT_* variables of the Linux environment to Windows
# programs; the user's environment in the prefix's registry reaches them.
timeout 120 "$WINE" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
# The offscreen platform reads fonts from a folder: the one that shows Chinese, as on Linux.
timeout 120 "$WINE" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\wqy' /f \
    >/dev/null 2>&1
timeout 60 "$WINESERVER" -w || true
# A stand-in mstsc.exe where the shell finds it: the window tests connect for real.
cp "$out/tests/mstsc.exe" "$WINEPREFIX/drive_c/windows/system32/mstsc.exe"
# Qt's Chinese texts where the package puts them: beside the program.
mkdir -p "$out/tests/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$out/tests/translations/"
# The program's DLLs from the Qt prefix and the MinGW runtime.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="Z:$prefix/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
export ZELVANE_TEST_SOURCE_DIR="Z:$root"
export WINE WINESERVER
start=$(date +%s)
status=0
timeout 3000 xvfb-run -a -s "-screen 0 1280x1024x24" "$here/qt-tests.sh" "$out" "$prefix" --under-xvfb || status=$?
echo "== QtTest programs under Wine took $(($(date +%s) - start)) s"
if ((status != 0)); then
    echo "QtTest programs under Wine FAILED" >&2
    exit 1
fi
echo "QtTest programs under Wine passed"
