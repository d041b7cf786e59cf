#!/usr/bin/env bash
# Installs, builds and runs every test: the unit, window and integration tests under CTest, the
# Windows layer and the Windows program under Wine, the Debian package installed and started, a
# real connection against xrdp on 127.0.0.1, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

status=0
(cd build && ctest --output-on-failure -j2) || status=1
# The Win32 layer, cross-compiled with mingw-w64 and run under Wine.
bash tests/win/run.sh build/win || status=1
# The whole program for Windows: its dependencies from Debian's sources (cached), the package, the
# QtTest programs under Wine, and the packaged program connecting to a stand-in mstsc.exe.
if bash scripts/build-windows.sh build/win64; then
    bash tests/win/qt-tests.sh build/win64 || status=1
    bash tests/win/connect.sh dist/zelvane-*-win64.zip build/win64/tests/mstsc.exe build/win64/connect || status=1
    # The installer: silent install, the installed program connecting, upgrade and uninstall.
    bash tests/win/installer.sh dist/zelvane-*-win64-setup.exe dist/zelvane-*-win64.zip build/win64/tests/mstsc.exe \
        build/win64/installer-test || status=1
    # The windows on Wine's own platform at 96, 120, 144 and 192 dpi: scale, fonts, no clipped text.
    bash tests/win/dpi.sh build/win64 || status=1
else
    status=1
fi
# The Debian package: built, installed with apt-get, started from /usr/bin as a user with a private
# home on a virtual screen, and purged again.
if bash scripts/package-deb.sh; then
    bash tests/deb/install-test.sh || status=1
else
    status=1
fi
# A real login: Zelvane's connect path, FreeRDP and an xrdp server on 127.0.0.1.
bash tests/e2e/xrdp-login.sh build || status=1
# A team's list from outside: separate program instances on one private PostgreSQL server.
bash tests/e2e/team-two-members.sh build || status=1
# The libFuzzer targets, 30 s each (fuzz/README.md).
bash scripts/fuzz.sh 30 || status=1
exit $status
