#!/usr/bin/env bash
# Builds the project a second time against libplist 2.7.0 (the release Homebrew, vcpkg and
# current Linux distributions ship; the Debian packages of the main build have 2.2) and runs
# every test that reads or writes a property list (label "plist"). No sanitizers here.
# The library's source comes from the shared deps folder: $ZT_SHARED_DEPS, else ../shared/deps
# beside the repository, else /work/shared/deps.
set -euo pipefail
cd "$(dirname "$0")/.."

deps=""
for candidate in "${ZT_SHARED_DEPS:-}" "$PWD/../shared/deps" /work/shared/deps; do
  if [ -n "$candidate" ] && [ -f "$candidate/libplist-2.7.0.tar.gz" ] && [ -f "$candidate/build-libplist.sh" ]; then
    deps=$candidate
    break
  fi
done
if [ -z "$deps" ]; then
  echo "test-plist27.sh: no libplist-2.7.0.tar.gz with build-libplist.sh found in \$ZT_SHARED_DEPS," \
       "../shared/deps or /work/shared/deps; set ZT_SHARED_DEPS to the folder that holds them." >&2
  exit 1
fi

prefix=$PWD/build/deps/libplist-2.7
if [ ! -f "$prefix/lib/pkgconfig/libplist-2.0.pc" ]; then
  bash "$deps/build-libplist.sh" "$prefix"
fi

cmake --preset plist27
cmake --build --preset plist27 -j "$(nproc)"
ctest --preset plist27 -j "$(nproc)" "$@"
