#!/usr/bin/env bash
# Builds the Windows updater from this source and tests it under Wine.
#
#   scripts/windows.sh [toolchain|build|test|all]      (default: all)
#
#   toolchain  once: Debian's own sources of zlib, libarchive, curl, libsodium, qtbase, GoogleTest
#              and cpp-httplib, in the versions the Linux build uses, cross-compiled with
#              mingw-w64 into the cache folder WINDOWS_DEPS_DIR (default build-windows/deps);
#              finished steps are skipped later
#   build      VsthDemoUpdater.exe and the test programs in build-windows/app, and the release zip
#              build-windows/app/VsthDemoUpdater.zip
#   test       the tests under wine64 on a virtual display, ending with ctest's summary
#   all        the three, in this order
#   has-toolchain  exit status 0 when the toolchain is complete, 1 otherwise; prints nothing
#
# WINDOWS_JOBS sets the number of parallel compile jobs (default: the number of cores); every
# compile runs under nice, so that other work on the machine keeps its share.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/packages.sh

deps=$(realpath -m "${WINDOWS_DEPS_DIR:-$root/build-windows/deps}")
prefix=$deps/prefix
stamps=$deps/stamps
app=$root/build-windows/app
wine_prefix=$root/build-windows/wine
jobs=${WINDOWS_JOBS:-$(nproc)}
toolchain_file=$root/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
STEPS="zlib libarchive curl libsodium googletest cpphttplib qtbase"

WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xvfb xauth xdotool dpkg-dev qt6-base-dev-tools ninja-build perl python3 zip unzip
  autoconf automake libtool"

say() { printf '\n== %s\n' "$*"; }
build_nice() { nice -n 10 "$@"; }

# The Linux build's Debian packages name the source versions that the Windows build compiles.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# Makes `apt-get source` work: a deb-src entry for every configured deb entry, copied from the
# machine's own apt sources with only its type changed.
enable_deb_src() {
    local known
    known=$(apt-cache showsrc zlib 2>/dev/null || true)
    if grep -q '^Package:' <<<"$known"; then return 0; fi
    local derived=/etc/apt/sources.list.d/windows-build-deb-src.sources file
    if [ "$(id -u)" -ne 0 ]; then
        echo "apt has no deb-src entry, so Debian's sources cannot be fetched. As root, copy the"
        echo "entries of /etc/apt/sources.list.d/*.sources with 'Types: deb-src' to"
        echo "$derived, run apt-get update, then run this command again."
        exit 1
    fi
    say "Adding deb-src entries derived from the configured apt sources"
    {
        for file in /etc/apt/sources.list.d/*.sources; do
            [ "$file" = "$derived" ] || [ ! -e "$file" ] && continue
            sed 's/^Types:.*/Types: deb-src/' "$file"
            echo
        done
    } >"$derived.new"
    if [ -e /etc/apt/sources.list ]; then
        sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/windows-build-deb-src.list
    fi
    mv "$derived.new" "$derived"
    apt-get update -qq
}

# Fetches and unpacks a Debian source package (NAME=VERSION) into $deps/src/NAME once, and prints
# the folder of the unpacked tree.
fetch_source() {
    local package=$1 name=${1%%=*} dir=$deps/src/${1%%=*}
    if [ ! -e "$stamps/source-$name" ]; then
        rm -rf "$dir"
        mkdir -p "$dir" "$stamps"
        (cd "$dir" && apt-get source -qq "$package" >&2)
        touch "$stamps/source-$name"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Runs a CMake project's configure, build and install for Windows into $prefix.
cmake_install() {
    local source=$1 build=$2
    shift 2
    build_nice cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DWINDOWS_DEPS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
    build_nice cmake --build "$build" --parallel "$jobs"
    cmake --install "$build"
}

build_zlib() {
    local src version
    src=$(fetch_source "$(source_of zlib1g-dev)")
    version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
    # Debian's zlib source leaves out zlib's Windows build files (win32/), and its configure
    # script refuses MinGW: the library is small enough to compile directly, with the usual
    # names zlib1.dll and libz.dll.a.
    local work=$deps/build/zlib unit
    rm -rf "$work" && mkdir -p "$work" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
    for unit in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
        inflate inftrees trees uncompr zutil; do
        build_nice $triple-gcc-posix -O2 -c "$src/$unit.c" -o "$work/$unit.o"
    done
    $triple-gcc-posix -shared -o "$prefix/bin/zlib1.dll" "$work"/*.o \
        -Wl,--out-implib,"$prefix/lib/libz.dll.a"
    cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library
Version: $version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

build_libarchive() {
    local src
    src=$(fetch_source "$(source_of libarchive-dev)")
    # The updater reads zip archives (deflate or stored): zlib is the only compression it needs.
    # libarchive would run a test program to see how zlib was built, which CMake cannot do when
    # cross-compiling (3.25 crashes on it): our zlib uses the default calling convention.
    cmake_install "$src" "$deps/build/libarchive" -DBUILD_SHARED_LIBS=ON \
        -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$prefix/lib/libz.dll.a" \
        -DENABLE_ZLIB=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
        -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
        -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
        -DENABLE_ICONV=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
        -DENABLE_TEST=OFF -DENABLE_WERROR=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
}

build_curl() {
    local src
    src=$(fetch_source "$(source_of libcurl4-openssl-dev)")
    # Schannel is Windows' own TLS: no certificate bundle to ship.
    cmake_install "$src" "$deps/build/curl" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON \
        -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
}

build_libsodium() {
    local src work=$deps/build/libsodium
    src=$(fetch_source "$(source_of libsodium-dev)")
    # The signatures and hashes of a signed release. Debian's source comes without the generated
    # configure script: autoreconf makes it, as Debian's own build does.
    rm -rf "$work" && cp -a "$src" "$work"
    (cd "$work" && autoreconf -fi >/dev/null 2>&1 &&
        build_nice ./configure -q --host=$triple --prefix="$prefix" --enable-shared \
            --disable-static CC=$triple-gcc-posix)
    build_nice make -C "$work" -j"$jobs" -s
    make -C "$work" -s install
}

build_googletest() {
    local src
    src=$(fetch_source "$(source_of libgtest-dev)")
    cmake_install "$src" "$deps/build/googletest" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
        -Dgtest_disable_pthreads=ON
}

build_cpphttplib() {
    local src
    src=$(fetch_source "$(source_of libcpp-httplib-dev)")
    # The test server only: upstream's single header, which carries the implementation that
    # Debian's binary package moves into a Linux library. Plain HTTP, so no TLS library.
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$src/httplib.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
Name: cpp-httplib
Description: header-only HTTP server and client
Version: $(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")
Libs: -lws2_32
Cflags: -I\${includedir}
EOF
}

build_qtbase() {
    local src version
    src=$(fetch_source "$(source_of qt6-base-dev)")
    version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
    [ "$version" = "$(dpkg-query -W -f='${Version}' qt6-base-dev)" ] ||
        { echo "qt6-base-dev-tools ($version) must match qt6-base-dev"; exit 1; }
    # Qt's cross build runs moc, rcc and uic of the same Qt version on the build machine
    # (QT_HOST_PATH): Debian's qt6-base-dev-tools. Debian's source leaves out the WinTab header
    # (src/3rdparty/wintab, for its licence), so there is no pen tablet support; the banners
    # are PNG pictures, so no JPEG or GIF either. Qt builds its DirectWrite font database only
    # together with Direct2D, which we leave out, so fonts come through GDI.
    cmake_install "$src" "$deps/build/qtbase" -DBUILD_SHARED_LIBS=ON \
        -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DINPUT_opengl=no -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
        -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_direct2d=OFF \
        -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
        -DFEATURE_system_zlib=ON -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF
}

# Runs one toolchain step unless an earlier run finished it; its stamp keeps how long it took.
step() {
    local name=$1 started=$SECONDS
    if [ -e "$stamps/$name" ]; then
        echo "$name: built by an earlier run"
        return 0
    fi
    say "Building $name for Windows"
    "build_$name"
    mkdir -p "$stamps"
    echo $((SECONDS - started)) >"$stamps/$name"
}

toolchain() {
    # shellcheck disable=SC2086
    require_packages $BUILD_PACKAGES $SERVER_PACKAGES $WINDOWS_PACKAGES
    enable_deb_src
    mkdir -p "$prefix" "$stamps" "$deps/build"
    local name total=0
    for name in $STEPS; do
        step "$name"
        total=$((total + $(cat "$stamps/$name")))
    done
    printf 'The Windows toolchain in %s took %dm %02ds to build on %d cores (%d jobs).\n' \
        "$deps" $((total / 60)) $((total % 60)) "$(nproc)" "$jobs"
}

# Whether every step of the toolchain has been built.
has_toolchain() {
    local name
    for name in $STEPS; do
        [ -e "$stamps/$name" ] || return 1
    done
}

require_toolchain() {
    has_toolchain && return 0
    echo "The Windows toolchain in $deps is not complete: run $0 toolchain first."
    exit 1
}

# What the test programs need under Wine: the prefix (Wine's drive C: and registry) and the
# folders of the DLLs, as a file that the test runner reads.
write_wine_env() {
    local runtime dirs="" dir
    runtime=$(dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)")
    for dir in "$prefix/bin" "$runtime" "/usr/$triple/lib"; do
        dir=$(realpath "$dir")
        dirs="$dirs${dirs:+;}Z:${dir//\//\\}"
    done
    mkdir -p "$app"
    printf 'WINEPREFIX=%q\nWINEPATH=%q\n' "$wine_prefix" "$dirs" >"$app/wine.env"
}

build() {
    require_toolchain
    # shellcheck disable=SC2086
    require_packages $BUILD_PACKAGES $SERVER_PACKAGES $WINDOWS_PACKAGES
    write_wine_env
    say "Building VsthDemoUpdater.exe and the tests for Windows in $app"
    build_nice cmake -S "$root" -B "$app" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DWINDOWS_DEPS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/wine-run.sh;$app/wine.env" >/dev/null
    build_nice cmake --build "$app" --parallel "$jobs"
    build_nice cmake --build "$app" --target demo_tree >/dev/null
    say "Packing the release"
    (cd "$app" && cpack -G ZIP -B "$app" >/dev/null)
    rm -rf "$app/_CPack_Packages"
    unzip -l "$app/VsthDemoUpdater.zip"
}

# A Wine prefix of our own, made once, that never stops at a dialog: no crash dialog, and no
# offer to download Wine's .NET and HTML add-ons.
prepare_wine() {
    export WINEPREFIX=$wine_prefix WINEDEBUG=-all
    if [ ! -e "$wine_prefix/system.reg" ]; then
        say "Making the Wine prefix $wine_prefix"
        WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1
        "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >/dev/null 2>&1
        "$wineserver" -w
    fi
}

run_tests() {
    [ -e "$app/CTestTestfile.cmake" ] || build
    prepare_wine
    say "Running the tests under Wine on a virtual display"
    # Not local: the clean-up runs when the script ends, after this function has returned.
    test_scratch=$(mktemp -d)
    # A display of our own: Xvfb picks a free number and writes it to the descriptor it is given.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$test_scratch/display" \
        2>"$test_scratch/xvfb.log" &
    test_xvfb=$!
    trap 'kill "$test_xvfb" 2>/dev/null; "$wineserver" -k 2>/dev/null; rm -rf "$test_scratch"' EXIT
    for _ in $(seq 100); do [ -s "$test_scratch/display" ] && break; sleep 0.1; done
    [ -s "$test_scratch/display" ] || { cat "$test_scratch/xvfb.log"; exit 1; }
    export DISPLAY=":$(cat "$test_scratch/display")"
    # One Wine server for the whole run, rather than one started and stopped per test.
    "$wineserver" -p
    # Wine's services and desktop start with the first program and live as long as the server.
    # They keep the standard streams they were started with: ctest's pipes would never end, and
    # every test would run into its time-out. So they start here, with streams of their own.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ctest --test-dir "$app" --output-on-failure --parallel "$jobs" --timeout 600
}

main() {
    case "${1:-all}" in
    toolchain) toolchain ;;
    build) build ;;
    test) run_tests ;;
    has-toolchain) has_toolchain ;;
    all)
        toolchain
        build
        run_tests
        ;;
    *)
        echo "usage: $0 [toolchain|build|test|all]" >&2
        exit 2
        ;;
    esac
}

# On one line, so that bash has read all it runs before it starts: the file may change meanwhile.
main "$@"; exit
