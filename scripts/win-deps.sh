#!/usr/bin/env bash
# Builds the Windows (x86_64, MinGW-w64, posix threads) dependencies of Zelvane from Debian's own
# source packages into a cached prefix:
#   - OpenSSL 3.0 libcrypto (static),
#   - SQLCipher 3.4.1 (static, with a sqlcipher.pc for pkg-config),
#   - Qt 6.4.2 qtbase (shared: Core, Gui, Widgets, Network, Test; windows, offscreen, gif plugins),
#   - libsodium (static), added to a finished prefix with a stamp of its own, so its arrival did
#     not make the cached Qt build anew;
#   - libpq (shared, libpq.dll) from PostgreSQL 15, TLS through a static libssl of the same
#     OpenSSL, likewise with a stamp of its own.
#
# Usage: scripts/win-deps.sh            prints the prefix on its last line of stdout
# The cache lives under ZELVANE_WIN_CACHE (default /var/cache/zelvane). Its key is made of the
# recipe number below, the source versions and the compiler's version, so a changed recipe (bump
# the number) or a new Debian upload builds anew; an existing complete prefix is used as it is. Each stage leaves a stamp, so an interrupted build
# resumes where it stopped. Compiles go through ccache (kept beside the prefixes).
set -euo pipefail

# Bump when anything below changes what is built.
recipe=2

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ZELVANE_WIN_CACHE:-/var/cache/zelvane}
jobs=${ZELVANE_JOBS:-$(bash "$here/jobs.sh")}
log() { echo "== $*" >&2; }

# ---- tools -----------------------------------------------------------------------------------------
need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 ccache tcl
    dpkg-dev perl cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools make autoconf automake libtool)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >&2
fi

mkdir -p "$cache"
# ---- source versions through a private deb-src list (the system's apt lists stay untouched) ----
# The release's own pool only: its point releases carry the security fixes, and its sources are
# what the package registry mirror serves.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o APT::Sandbox::User=root)
# Refresh the index at most once a day; a stale index only means an older (still cached) build.
if [[ -z $(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -n 1) ]]; then
    log "reading Debian's source index"
    apt-get "${apt_opts[@]}" update -qq >&2
fi
src_version()
{
    apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
v_qt=$(src_version qt6-base)
v_ssl=$(src_version openssl)
v_sqlc=$(src_version sqlcipher)
v_sodium=$(src_version libsodium)
v_pg=$(src_version postgresql-15)
[[ -n $v_qt && -n $v_ssl && -n $v_sqlc && -n $v_sodium && -n $v_pg ]] || {
    echo "error: no source versions (qt6-base '$v_qt', openssl '$v_ssl', sqlcipher '$v_sqlc'," \
        "libsodium '$v_sodium', postgresql-15 '$v_pg')" >&2
    exit 1
}
mingw_version=$(x86_64-w64-mingw32-g++-posix -dumpversion)
key=$(echo "recipe $recipe: $v_qt $v_ssl $v_sqlc $mingw_version" | sha256sum | cut -c1-12)
top=$cache/win64-$key
prefix=$top/prefix
# One build of a prefix at a time: a second caller waits for the first, then finds it complete.
exec 9>"$cache/win64-$key.lock"
flock 9

export CCACHE_DIR=$cache/ccache CCACHE_BASEDIR=$cache CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=5G
export CCACHE_COMPILERCHECK=content

fetch()
{ # fetch <source package> <version>: unpacked, Debian patches applied, in $top/src/<package>
    local pkg=$1 ver=$2
    [[ -f $top/src/$pkg.stamp ]] && return 0
    log "fetching $pkg $ver"
    (cd "$apt_dir/archives" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$ver" >&2)
    rm -rf "${top:?}/src/$pkg"
    local dsc
    dsc=$(ls "$apt_dir/archives/${pkg}_${ver#*:}.dsc")
    dpkg-source --no-check -x "$dsc" "$top/src/$pkg" >&2
    touch "$top/src/$pkg.stamp"
}

# ---- libsodium: static, stamped by its own version ---------------------------------------------
sodium_stamp=$top/sodium-$v_sodium.stamp
build_sodium()
{
    [[ -f $sodium_stamp ]] && return 0
    mkdir -p "$top/src" "$prefix"
    fetch libsodium "$v_sodium"
    log "building libsodium"
    (
        cd "$top/src/libsodium"
        # The source package carries no generated configure script.
        [[ -x configure ]] || autoreconf -fi >&2
        ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
            --disable-ssp CC="ccache x86_64-w64-mingw32-gcc-posix" \
            CFLAGS="-O2 -ffile-prefix-map=$top/src/libsodium=libsodium" >&2
        make -j"$jobs" >&2
        make install >&2
    )
    rm -rf "${top:?}/src/libsodium" "$top/src/libsodium.stamp"
    touch "$sodium_stamp"
}

# ---- libpq: shared, with TLS on a static libssl; stamped by its own versions --------------------
pq_stamp=$top/libpq-$v_pg-ssl-$v_ssl-r2.stamp
build_libpq()
{
    [[ -f $pq_stamp ]] && return 0
    mkdir -p "$top/src" "$prefix/lib" "$prefix/include" "$prefix/bin"
    if [[ ! -f $prefix/lib/libssl.a ]]; then
        fetch openssl "$v_ssl"
        log "building OpenSSL's libssl"
        (
            cd "$top/src/openssl"
            # The same configuration as the libcrypto already in the prefix.
            ./Configure mingw64 no-shared no-tests no-engine no-module no-ui-console \
                CC="ccache x86_64-w64-mingw32-gcc-posix" AR=x86_64-w64-mingw32-ar \
                RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres \
                CFLAGS="-O3 -Wall -ffile-prefix-map=$top/src/openssl=openssl" >&2
            make -j"$jobs" build_libs >&2
            cp libssl.a "$prefix/lib/"
        )
        rm -rf "${top:?}/src/openssl" "$top/src/openssl.stamp"
    fi
    fetch postgresql-15 "$v_pg"
    log "building libpq"
    (
        cd "$top/src/postgresql-15"
        # Only the client library: no server features, no readline, zlib or ICU on the client.
        # The service file's folder is compiled in: Debian's, not a folder of this machine.
        ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --sysconfdir=/etc/postgresql \
            --with-ssl=openssl \
            --without-readline --without-zlib --without-icu --without-llvm --without-lz4 \
            --without-zstd --disable-nls --disable-rpath \
            CC="ccache x86_64-w64-mingw32-gcc-posix" AR=x86_64-w64-mingw32-ar \
            CFLAGS="-O2 -ffile-prefix-map=$top/src/postgresql-15=postgresql" \
            CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
            LIBS="-lcrypt32 -lws2_32 -lbcrypt -luser32 -ladvapi32" >&2
        make -C src/interfaces/libpq -j"$jobs" >&2
        make -C src/interfaces/libpq install >&2
        cp src/include/postgres_ext.h src/include/pg_config_ext.h "$prefix/include/"
        # The program links the DLL, which carries OpenSSL inside: no .pc of OpenSSL is needed.
        sed -i '/^Requires.private:/d' "$prefix/lib/pkgconfig/libpq.pc"
    )
    rm -rf "${top:?}/src/postgresql-15" "$top/src/postgresql-15.stamp"
    [[ -f $prefix/bin/libpq.dll || -f $prefix/lib/libpq.dll ]] || {
        echo "error: libpq.dll was not built" >&2
        exit 1
    }
    touch "$pq_stamp"
}

if [[ -f $top/complete ]]; then
    build_sodium
    build_libpq
    log "Windows dependencies cached in $prefix"
    echo "$prefix"
    exit 0
fi
log "building Windows dependencies into $prefix (qt6-base $v_qt, openssl $v_ssl, sqlcipher $v_sqlc)"
mkdir -p "$top/src" "$prefix"

# ---- toolchain file (Qt's installed config points at it, so it lives beside the prefix) ---------
cat >"$top/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# ---- OpenSSL: libcrypto only, static -----------------------------------------------------------
if [[ ! -f $top/openssl.stamp ]]; then
    fetch openssl "$v_ssl"
    log "building OpenSSL"
    (
        cd "$top/src/openssl"
        # No --prefix: the library keeps OpenSSL's own Windows defaults for its folders instead of
        # a path of this machine; the results are copied into the prefix by hand.
        ./Configure mingw64 no-shared no-tests no-engine no-module no-ui-console \
            CC="ccache x86_64-w64-mingw32-gcc-posix" AR=x86_64-w64-mingw32-ar \
            RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres \
            CFLAGS="-O3 -Wall -ffile-prefix-map=$top/src/openssl=openssl" >&2
        make -j"$jobs" build_libs >&2
        mkdir -p "$prefix/lib" "$prefix/include"
        cp libcrypto.a "$prefix/lib/"
        cp -r include/openssl "$prefix/include/"
    )
    touch "$top/openssl.stamp"
fi

# ---- SQLCipher: amalgamation made on the host, compiled with MinGW into a static library -------
if [[ ! -f $top/sqlcipher.stamp ]]; then
    fetch sqlcipher "$v_sqlc"
    log "building SQLCipher"
    (
        cd "$top/src/sqlcipher"
        [[ -f sqlite3.c ]] || {
            ./configure --enable-tempstore=yes CFLAGS="-DSQLITE_HAS_CODEC" LDFLAGS="-lcrypto" >&2
            make sqlite3.c >&2
        }
        # Debian's own feature flags for this package, plus the codec on OpenSSL.
        flags=(-O2 -DSQLITE_HAS_CODEC -DSQLCIPHER_CRYPTO_OPENSSL -DSQLITE_TEMP_STORE=2
            -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
            -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
            -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT -DSQLITE_ENABLE_LOAD_EXTENSION
            -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
            -DSQLITE_THREADSAFE=1 -DSQLITE_OS_WIN=1)
        ccache x86_64-w64-mingw32-gcc-posix "${flags[@]}" -ffile-prefix-map="$top/src/sqlcipher=sqlcipher" \
            -I"$prefix/include" -c sqlite3.c -o sqlite3.o >&2
        mkdir -p "$prefix/include/sqlcipher" "$prefix/lib/pkgconfig"
        x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlcipher.a" sqlite3.o
        cp sqlite3.h "$prefix/include/sqlcipher/sqlite3.h"
        cp sqlite3.h "$prefix/include/sqlite3.h"
        cat >"$prefix/lib/pkgconfig/sqlcipher.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLCipher
Description: SQLCipher (static, OpenSSL libcrypto)
Version: ${v_sqlc%%-*}
Libs: -L\${libdir} -lsqlcipher -lcrypto -lws2_32 -lgdi32 -lcrypt32 -luser32 -ladvapi32 -lbcrypt
Cflags: -I\${includedir}/sqlcipher -DSQLITE_HAS_CODEC
EOF
    )
    touch "$top/sqlcipher.stamp"
fi

# ---- Qt 6 qtbase: only what Zelvane and its tests use -----------------------------------------
if [[ ! -f $top/qt.stamp ]]; then
    fetch qt6-base "$v_qt"
    log "building Qt (the long part: about half an hour cold on two cores)"
    cmake -S "$top/src/qt6-base" -B "$top/qt-build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$top/toolchain.cmake" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$top/src/qt6-base=qtbase" \
        -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$top/src/qt6-base=qtbase" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_jpeg=OFF -DFEATURE_gif=ON \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON -DFEATURE_testlib=ON >&2
    cmake --build "$top/qt-build" -j"$jobs" >&2
    cmake --install "$top/qt-build" >&2
    touch "$top/qt.stamp"
fi

build_sodium
build_libpq

# Sources and build trees are large and not needed once installed.
rm -rf "${top:?}/src" "${top:?}/qt-build"
touch "$top/complete"
log "Windows dependencies ready in $prefix"
echo "$prefix"
