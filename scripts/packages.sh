# Debian packages the project needs, and a check that installs the missing ones.
# Sourced by the demo and test commands.

# rsvg-convert draws the program's icon from its SVG at build time.
# zlib1g-dev: the tests deflate their own archives.
BUILD_PACKAGES="g++ make cmake pkg-config qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev
  libarchive-dev libsodium-dev libssl-dev libgtest-dev libgmock-dev libcpp-httplib-dev libx11-dev
  librsvg2-bin zlib1g-dev"
# The demo update server: nginx serves a tree that our script draws (ImageMagick), packs (zip)
# and signs (minisign).
SERVER_PACKAGES="nginx imagemagick zip fonts-dejavu-core minisign"
# The splash tests: a virtual display, and the cross-compiler that checks the Windows splash.
# The window tests: keys and window properties (xdotool, xprop), and a screen reader's view of
# the window (AT-SPI over a D-Bus session, from Python). The publishing tool's tests make zip
# archives with Python's zipfile, as studios' scripts do. openssl makes the HTTPS tests'
# certificate authority; tinyproxy is the proxy of the proxy test. The host matrix serves the
# same tree from each static web server a studio is likely to use: Apache httpd, lighttpd and
# Caddy beside nginx and Python's http.server.
TEST_PACKAGES="curl unzip xvfb g++-mingw-w64-x86-64 xdotool x11-utils dbus at-spi2-core
  python3-gi gir1.2-atspi-2.0 python3 openssl tinyproxy apache2 lighttpd caddy"

# Installs the packages that are missing when run as root; otherwise names the one command to
# run and stops.
require_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing. Install them once, then run this command again:"
        echo
        echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
        echo
        exit 1
    fi
    echo "Installing the missing Debian packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds into build/ with the given targets (all when none are given). The
# updater trusts the minisign public key in TRUSTED_KEY; unset, it is built for an unsigned server.
build_project() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_TRUSTED_KEY="${TRUSTED_KEY:-}" \
        >/dev/null
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    cmake --build build --parallel "$(nproc)" "${targets[@]}"
}
