#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need. Idempotent: when all
# are present it does nothing; otherwise it updates the package lists first, then installs.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    libsqlcipher-dev sqlcipher sqlite3 libssl-dev libsodium-dev
    libx11-dev libxrandr-dev
    fonts-wqy-microhei
    freerdp2-x11
    xvfb xauth x11-apps x11-utils imagemagick
    libbenchmark-dev
    python3 unicode-data
    dbus-daemon dbus-bin
    libpq-dev postgresql
    # The Windows installer (scripts/build-windows.sh; the cross compilers and Wine come with it).
    nsis
)
if [ "$#" -gt 0 ]; then
    PACKAGES+=("$@")
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
# Waits for another install that holds the package lock instead of failing at once.
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}"
