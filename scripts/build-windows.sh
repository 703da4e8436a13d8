#!/usr/bin/env bash
# Builds the Windows zip from a clone: finds the Windows sysroot in its cache (unpacking it, or
# building it when there is no archive: scripts/windows-sysroot.sh), cross-builds
# "Zenthora Uploader.exe" and main_app.exe with MinGW-w64 (preset windows-cross, build/windows,
# warnings as errors), lays out the folder build with every DLL it loads (stripped), its readme
# and licences, and packs it twice: as the per-user installer
# build/windows/packages/Zenthora-Uploader-<version>-windows-x64-setup.exe (CPack's NSIS
# generator; its path is printed first) and as
# build/windows/packages/Zenthora-Uploader-<version>-windows-x64.zip, whose path is the last
# line printed. Exit status 3 when no sysroot can be had (the reason on standard error).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
sysroot=$(scripts/windows-sysroot.sh --build | tail -n 1) || status=$?
[ $status -eq 0 ] || exit $status
export ZT_WINDOWS_SYSROOT=$sysroot

# A build folder made against another sysroot is made again.
if [ -f build/windows/CMakeCache.txt ] &&
   ! grep -qxF "ZT_WINDOWS_SYSROOT:PATH=$sysroot" build/windows/CMakeCache.txt; then
  rm -rf build/windows
fi
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
fi
cmake --preset windows-cross >&2
cmake --build --preset windows-cross -j "$(nproc)" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=$PWD/build/windows/packages/Zenthora-Uploader-$version-windows-x64.zip
installer=$PWD/build/windows/packages/Zenthora-Uploader-$version-windows-x64-setup.exe
command -v makensis >/dev/null || { echo "makensis is missing: scripts/setup.sh --for-tests installs nsis." >&2; exit 2; }
rm -f "$zip" "$installer"
(cd build/windows && cpack -G "ZIP;NSIS") >&2
[ -f "$installer" ] || { echo "cpack made no $installer" >&2; exit 1; }
[ -f "$zip" ] || { echo "cpack made no $zip" >&2; exit 1; }
echo "$installer"
echo "$zip"
