#!/usr/bin/env bash
# Sets up everything and runs every test: warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer, unit, widget and end-to-end tests; then the property-list tests
# once more against libplist 2.7, and a short run of every fuzz target; then the Windows stage:
# the cross build of the Windows zip and the tests of it (its DLL check and the tests under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --for-tests
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
# The Windows tests run in the Windows stage below, against the zip built there.
ctest --preset ci -j "$(nproc)" -LE '^(windows|wine)$' "$@"

# The property-list tests again, built against libplist 2.7 (scripts/test-plist27.sh).
scripts/test-plist27.sh

# Every fuzz target for a short while (its own clang build tree; see scripts/fuzz.sh).
scripts/fuzz.sh 20

# The Windows stage needs the Windows sysroot, unpacked into its cache from the shared deps
# folder's archive (seconds) or already there; building it takes an hour, which this command
# does not spend: scripts/build-windows.sh does.
if ! reason=$(scripts/windows-sysroot.sh 2>&1 >/dev/null); then
  echo
  echo "WINDOWS STAGE SKIPPED: no Windows sysroot here, so neither the Windows zip nor the tests"
  echo "under Wine were built or run. $reason"
  exit 0
fi
scripts/build-windows.sh
ctest --preset ci -j "$(nproc)" -L '^(windows|wine)$' "$@"
