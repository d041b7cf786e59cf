#!/usr/bin/env bash
# Cross-builds Zelvane for Windows (x86_64, MinGW-w64) and packs it:
#   1. the dependencies (Qt, OpenSSL, SQLCipher) from Debian's sources, once, into a cache
#      (scripts/win-deps.sh);
#   2. zelvane.exe, the QtTest programs and the stand-in mstsc.exe, into build/win64;
#   3. dist/zelvane-<version>-win64.zip: one folder with the stripped program, every DLL it
#      imports that Windows does not have, the Qt plugins and Qt's Chinese translation;
#   4. dist/zelvane-<version>-win64-setup.exe: the per-user installer of the same folder (NSIS).
# Usage: scripts/build-windows.sh [BUILD_DIR]      (default: build/win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/build/win64}
jobs=${ZELVANE_JOBS:-$(bash scripts/jobs.sh)}

missing=()
for p in zip binutils-mingw-w64-x86-64 wine64 qt6-translations-l10n nsis; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
fi

start=$(date +%s)
prefix=$(bash scripts/win-deps.sh | tail -n 1)
echo "== dependencies ready after $(($(date +%s) - start)) s: $prefix"

export CCACHE_DIR=${ZELVANE_WIN_CACHE:-/var/cache/zelvane}/ccache CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
start=$(date +%s)
cmake -S . -B "$out" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$out" -j"$jobs"
echo "== Windows build took $(($(date +%s) - start)) s"

# ---- the package -----------------------------------------------------------------------------------
version=$(sed -n 's/^project([^)]*VERSION[[:space:]]\{1,\}\([0-9][0-9.]*\).*/\1/p' CMakeLists.txt | head -n 1)
name=zelvane-$version-win64
stage=$out/package/$name
rm -rf "$out/package"
mkdir -p "$stage/platforms" "$stage/imageformats" dist
cp "$out/zelvane.exe" "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
    cp "$prefix/bin/$dll.dll" "$stage/"
done
# Team lists: libpq, with OpenSSL inside it.
cp "$prefix/bin/libpq.dll" "$stage/"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/imageformats/qgif.dll" "$stage/imageformats/"
# Qt's own Chinese texts (standard buttons); the same release's file from Debian's package.
mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$stage/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do
    x86_64-w64-mingw32-strip --strip-unneeded "$f"
done

# Every DLL a file of the package imports is in the package or is one of Windows' own (the ones
# Wine provides stand for them).
wine_dlls=$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ 2>/dev/null | tr 'A-Z' 'a-z')
status=0
while read -r f; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
        lower=$(tr 'A-Z' 'a-z' <<<"$dll")
        [[ -n $(find "$stage" -maxdepth 1 -iname "$dll") ]] && continue
        grep -qx "$lower" <<<"$wine_dlls" && continue
        [[ $lower == api-ms-win-* ]] && continue
        echo "error: ${f#$stage/} imports $dll, which is neither in the package nor a system DLL" >&2
        status=1
    done
done < <(find "$stage" -name '*.exe' -o -name '*.dll')
# Nothing of this machine's folders inside.
if grep -rlaF -e "$root" -e "$prefix" -e "$out" "$stage"; then
    echo "error: the files above hold a path of the build machine" >&2
    status=1
fi
# The manifest keeps per-monitor DPI awareness (v2): the system must not stretch the windows.
if ! grep -aq '<dpiAwareness[^>]*>PerMonitorV2' "$stage/zelvane.exe"; then
    echo "error: zelvane.exe carries no manifest with per-monitor (v2) DPI awareness" >&2
    status=1
fi
# The list and the template are the user's: made by the program, never shipped, never replaced.
for own in darav.prop rdptemp.prop; do
    if [[ -e $stage/$own ]]; then
        echo "error: $own is in the package; an upgrade would replace the user's file" >&2
        status=1
    fi
done
((status == 0)) || exit 1

rm -f "dist/$name.zip"
(cd "$out/package" && zip -qrX "$root/dist/$name.zip" "$name")
echo "== dist/$name.zip: $(du -k "dist/$name.zip" | cut -f1) KiB, unpacked $(du -sk "$stage" | cut -f1) KiB"

# ---- the installer ---------------------------------------------------------------------------------
# The uninstaller removes what was staged, file by file, and then the folders left empty (deepest
# first): never a file the installer did not put there.
installer=$out/installer
rm -rf "$installer"
mkdir -p "$installer"
{
    (cd "$stage" && find . -type f | LC_ALL=C sort) | while read -r f; do
        f=${f#./}
        printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
    (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r d; do
        d=${d#./}
        printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
    done
} >"$installer/files.nsh"
setup=dist/$name-setup.exe
rm -f "$setup"
# makensis reads relative paths from the script's folder: give it whole ones.
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$(cd "$stage" && pwd)" \
    -DFILES="$(cd "$installer" && pwd)/files.nsh" \
    -DSIZE_KB="$(du -sk "$stage" | cut -f1)" -DICON="$root/resources/zelvane.ico" -DOUTFILE="$root/$setup" \
    packaging/zelvane.nsi
echo "== $setup: $(du -k "$setup" | cut -f1) KiB"
