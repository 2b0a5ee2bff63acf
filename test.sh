#!/usr/bin/env bash
# Builds everything and runs every test with CTest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/tools/ensure-packages.sh"

ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev

configure_tree "$ROOT/build" -DBUILD_TESTING=ON
cmake --build "$ROOT/build"
ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error
