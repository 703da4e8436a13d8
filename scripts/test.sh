#!/usr/bin/env bash
# Sets up everything and runs every test: warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer, unit, widget and end-to-end tests; then the property-list tests
# once more against libplist 2.7, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j "$(nproc)" "$@"

# The property-list tests again, built against libplist 2.7 (scripts/test-plist27.sh).
scripts/test-plist27.sh

# Every fuzz target for a short while (its own clang build tree; see scripts/fuzz.sh).
scripts/fuzz.sh 20
