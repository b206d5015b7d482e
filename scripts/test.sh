#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES $SERVER_PACKAGES $TEST_PACKAGES
build_project
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
