#!/usr/bin/env bash
# Installs, builds and runs every test: the unit, window and integration tests under CTest, the
# Windows layer and the Windows program under Wine, the Debian package installed and started, a
# real connection against xrdp on 127.0.0.1, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

# Each step's output is shown as it runs and kept in build/test-logs/, so that the end of the run
# names the steps that failed and repeats the end of their output: a long run's first failure is
# otherwise far above the last lines anyone reads.
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
status=0
results=()
failed_logs=()
step() {
    local name=$1
    shift
    local log=$logs/$(printf '%02d' "${#results[@]}")-$name.log
    local started=$SECONDS rc=0
    echo "==== $name"
    "$@" 2>&1 | tee "$log" || rc=$?
    if [ "$rc" -eq 0 ]; then
        results+=("$(printf '%-14s ok      %5d s' "$name" $((SECONDS - started)))")
    else
        results+=("$(printf '%-14s FAILED  %5d s  (exit %d, %s)' "$name" $((SECONDS - started)) "$rc" "$log")")
        failed_logs+=("$log")
        status=1
    fi
    return "$rc"
}

step ctest bash -c 'cd build && ctest --output-on-failure -j2' || true
# The Win32 layer, cross-compiled with mingw-w64 and run under Wine.
step win32-layer bash tests/win/run.sh build/win || true
# The whole program for Windows: its dependencies from Debian's sources (cached), the package, the
# QtTest programs under Wine, and the packaged program connecting to a stand-in mstsc.exe.
if step win-build bash scripts/build-windows.sh build/win64; then
    step win-qttests bash tests/win/qt-tests.sh build/win64 || true
    step win-connect bash tests/win/connect.sh dist/zelvane-*-win64.zip build/win64/tests/mstsc.exe \
        build/win64/connect || true
    # The installer: silent install, the installed program connecting, upgrade and uninstall.
    step win-installer bash tests/win/installer.sh dist/zelvane-*-win64-setup.exe dist/zelvane-*-win64.zip \
        build/win64/tests/mstsc.exe build/win64/installer-test || true
    # The windows on Wine's own platform at 96, 120, 144 and 192 dpi: scale, fonts, no clipped text.
    step win-dpi bash tests/win/dpi.sh build/win64 || true
fi
# The Debian package: built, installed with apt-get, started from /usr/bin as a user with a private
# home on a virtual screen, and purged again.
if step deb-package bash scripts/package-deb.sh; then
    step deb-install bash tests/deb/install-test.sh || true
fi
# A real login: Zelvane's connect path, FreeRDP and an xrdp server on 127.0.0.1.
step xrdp-login bash tests/e2e/xrdp-login.sh build || true
# A team's list from outside: separate program instances on one private PostgreSQL server.
step team-members bash tests/e2e/team-two-members.sh build || true
# The libFuzzer targets, 30 s each (fuzz/README.md).
step fuzz bash scripts/fuzz.sh 30 || true

for log in "${failed_logs[@]}"; do
    echo
    echo "==== the end of $log"
    tail -n 60 "$log"
done
echo
echo "==== steps"
printf '%s\n' "${results[@]}"
exit $status
