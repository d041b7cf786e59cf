#!/usr/bin/env bash
# Installs, builds and runs every test: the unit, window and integration tests under CTest, the
# Windows layer under Wine, and a real connection against xrdp on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

status=0
(cd build && ctest --output-on-failure -j2) || status=1
# The Win32 layer, cross-compiled with mingw-w64 and run under Wine.
bash tests/win/run.sh build/win || status=1
# A real login: Zelvane's connect path, FreeRDP and an xrdp server on 127.0.0.1.
bash tests/e2e/xrdp-login.sh build || status=1
exit $status
