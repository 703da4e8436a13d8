#!/usr/bin/env bash
# Finds the Windows sysroot (MinGW-w64 libraries: Qt, libcurl with Schannel, libzip, libplist,
# zlib, nlohmann/json, with its CMake toolchain file) and prints its folder on the last line.
# It lives in a cache outside the clone, keyed by the build script that makes it:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zenthora-uploader/windows-sysroot-<12 hex of its SHA-256>
# When it is not there yet, it is unpacked from windows-sysroot-mingw64.tar.xz or, with --build,
# built by build-windows-sysroot.sh (about an hour of two cores). Both come from the shared deps
# folder: $ZT_SHARED_DEPS, else ../shared/deps beside the repository, else /work/shared/deps.
# Exit status 3, with the reason on standard error, when there is no sysroot to be had.
#   windows-sysroot.sh [--build]
set -euo pipefail
cd "$(dirname "$0")/.."

build=0
[ "${1:-}" = "--build" ] && build=1

deps=""
for candidate in "${ZT_SHARED_DEPS:-}" "$PWD/../shared/deps" /work/shared/deps; do
  if [ -n "$candidate" ] && [ -f "$candidate/build-windows-sysroot.sh" ]; then
    deps=$(cd "$candidate" && pwd)
    break
  fi
done
if [ -z "$deps" ]; then
  echo "No build-windows-sysroot.sh in \$ZT_SHARED_DEPS, ../shared/deps or /work/shared/deps:" \
       "no Windows sysroot can be found or made; set ZT_SHARED_DEPS to the folder that holds it." >&2
  exit 3
fi

key=$(sha256sum "$deps/build-windows-sysroot.sh" | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zenthora-uploader
sysroot=$cache/windows-sysroot-$key
if [ -f "$sysroot/toolchain-mingw64.cmake" ]; then
  echo "$sysroot"
  exit 0
fi

mkdir -p "$cache"
# Made beside its final place and renamed when whole, so a run cut short leaves nothing that
# looks finished.
partial=$(mktemp -d "$cache/.windows-sysroot-$key.XXXXXX")
trap 'rm -rf "$partial"' EXIT
if [ -f "$deps/windows-sysroot-mingw64.tar.xz" ]; then
  echo "Unpacking $deps/windows-sysroot-mingw64.tar.xz into $sysroot" >&2
  tar -xJf "$deps/windows-sysroot-mingw64.tar.xz" -C "$partial" --strip-components=1
elif [ "$build" = 1 ] && [ -f "$deps/libplist-2.7.0.tar.gz" ]; then
  echo "Building the Windows sysroot into $sysroot (about an hour of two cores)" >&2
  bash "$deps/build-windows-sysroot.sh" --jobs "$(nproc)" "$partial" "$deps/libplist-2.7.0.tar.gz" >&2
else
  echo "No windows-sysroot-mingw64.tar.xz in $deps and no cached sysroot at $sysroot;" \
       "scripts/build-windows.sh builds it (about an hour of two cores)." >&2
  exit 3
fi
[ -f "$partial/toolchain-mingw64.cmake" ] || { echo "The sysroot made in $partial has no toolchain-mingw64.cmake" >&2; exit 1; }
mv -T "$partial" "$sysroot"
trap - EXIT
echo "$sysroot"
