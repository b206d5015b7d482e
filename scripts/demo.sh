#!/usr/bin/env bash
# Builds the updater, serves the demo update tree (signed with a throw-away key) with nginx on
# 127.0.0.1:8517, and opens the updater against it. The server stops when the updater ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES $SERVER_PACKAGES

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display to open the updater's window on (neither DISPLAY nor"
    echo "WAYLAND_DISPLAY is set). Run this command in a desktop session, or under a"
    echo "virtual display (Debian package xvfb): xvfb-run -a scripts/demo.sh"
    exit 1
fi

# The demo tree is signed with a key pair made for it in build/demo/key; the updater is then
# built to trust that key, so that it checks every file it installs against the signed manifest.
build_project demo_tree
TRUSTED_KEY=$(sed -n 2p build/demo/key/minisign.pub) build_project VsthDemoUpdater
host=$(sed -n 's/^UPDATER_SERVER_HOST:STRING=//p' build/CMakeCache.txt)

scratch=build/demo/nginx
demo/serve.sh start build/demo/www "$host" "$scratch"
trap 'demo/serve.sh stop "$scratch"' EXIT
echo "The demo update server runs on http://$host/qzr/downloads_public/updater/"

status=0
build/VsthDemoUpdater || status=$?
exit "$status"
