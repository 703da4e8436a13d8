#!/usr/bin/env bash
# Installs from Debian packages what is missing. Quick when all are present.
#   scripts/setup.sh               what the main job (scripts/demo.sh) needs: the compiler, CMake,
#                                  Qt, libcurl, libzip, libplist, nlohmann/json, and the libraries
#                                  and tools the build configures with and the demo runs (the
#                                  simulator's cpp-httplib and OpenSSL, GoogleTest, Google
#                                  Benchmark, zip, the namespace tools, Python)
#   scripts/setup.sh --for-tests   also what the full test command (scripts/test.sh) needs: the
#                                  libplist 2.7 build, clang for the fuzz targets, MinGW-w64 for
#                                  the Windows build and its checks, Wine and a virtual display,
#                                  a D-Bus session and a keyring for the tests of the secret store
set -euo pipefail

for_tests=false
case "${1:-}" in
  "") ;;
  --for-tests) for_tests=true ;;
  -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "setup.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
esac

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev libgl-dev
  qtkeychain-qt6-dev   # the system's store of secrets (Secret Service here)
  libcurl4-openssl-dev libzip-dev libplist-dev nlohmann-json3-dev
  # configured by every build with tests, which the demo's simulator belongs to
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  zip unzip iproute2 util-linux openssl ca-certificates python3 fonts-dejavu-core
)
test_packages=(
  xvfb xauth                    # a virtual display for the window under Wine
  # the tests of the system's store of secrets: a private D-Bus session with its own keyring, and
  # a second program that reads what the store kept (tests/support/with-secret-service.sh)
  dbus gnome-keyring libsecret-tools
  # building libplist 2.7 from source for the second test build (scripts/test-plist27.sh)
  autoconf automake libtool make
  clang-14 libclang-rt-14-dev   # libFuzzer and its sanitizer runtimes (scripts/fuzz.sh)
  g++-mingw-w64-x86-64-posix    # compiling the Windows sources (scripts/tools/check-windows-build.sh)
  # the Windows build (scripts/build-windows.sh) and its tests under Wine: the MinGW-w64 C
  # compiler and binutils (objdump for the zip's DLL check), Qt's host tools (moc for the cross
  # build), Wine; building the Windows sysroot when there is no archive of it needs dpkg-dev and
  # xz-utils besides the tools above
  gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev-tools dpkg-dev xz-utils
  wine wine64
  # the Windows installer (CPack's NSIS generator), and reading the programs' resources
  # (scripts/tools/check-windows-release.sh)
  nsis icoutils
)
if $for_tests; then
  packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
