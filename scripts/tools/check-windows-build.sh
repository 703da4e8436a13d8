#!/usr/bin/env bash
# Compiles, without linking, every source a Windows build compiles, with the MinGW-w64 cross
# compiler, the Windows build's definitions and warnings as errors. Nothing else here builds the
# Windows-only code (src/platform/*_windows.cpp), and portable code can still reach for a header
# or a call that Windows lacks; this finds both before a Windows build does.
#   check-windows-build.sh -DNAME[=VALUE] ... [FILE ...]   (default: every source under src/
#   and tools/). The definitions are the Windows build's; ctest passes them from CMakeLists.txt
#   (ctest -R WindowsBuildCheck).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
compiler=x86_64-w64-mingw32-g++-posix

if ! command -v "$compiler" >/dev/null; then
  echo "$compiler is missing: run scripts/setup.sh --for-tests, which installs g++-mingw-w64-x86-64-posix."
  exit 2
fi

definitions=()
while [ $# -gt 0 ] && [[ $1 == -D* ]]; do
  definitions+=("$1")
  shift
done

if [ $# -gt 0 ]; then
  sources=("$@")
  # A file that is not there must not pass for one that fails to compile.
  for source in "${sources[@]}"; do
    [ -f "$source" ] || { echo "No such source file: $source"; exit 2; }
  done
else
  # The files src/CMakeLists.txt builds only for macOS and other systems end in these names.
  mapfile -t sources < <(find "$root/src" "$root/tools" -name '*.cpp' \
    ! -name '*_posix.cpp' ! -name '*_macos.cpp' ! -name '*_other.cpp' | sort)
fi

# The libraries' headers as Debian installs them, and nothing else of /usr/include: the C
# library's headers there are Linux's, which must not stand in for Windows's.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
multiarch=/usr/include/x86_64-linux-gnu
ln -s /usr/include/nlohmann /usr/include/plist /usr/include/qt6keychain /usr/include/zip.h /usr/include/zipconf.h "$multiarch/curl" "$headers/"
qt="$multiarch/qt6"

flags=(
  # Compiled to an object and thrown away: some warnings (a function defined and never used)
  # come only from a compilation, never from -fsyntax-only.
  -std=c++20 -c -o /dev/null -Wall -Wextra -Wpedantic -Werror
  # MSVC's /W4 warns of conversions that may lose data (C4244, C4267), which GCC's -Wall does
  # not; -Wconversion warns of those and a few more.
  -Wconversion
  # Qt's headers here are its Linux build's; read for Windows they give GCC dllimport warnings
  # that are not about this code.
  -Wno-attributes
  "${definitions[@]}"
  -I "$root/src"
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" -isystem "$qt/QtNetwork" -isystem "$headers"
)

# One compiler per core; a file's messages are printed together when it fails.
export compiler
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c \
  'output=$("$compiler" "$@" 2>&1) || { printf "%s\n" "$output"; exit 1; }' _ "${flags[@]}"
failed=$?

if [ $failed -ne 0 ]; then
  echo
  echo "A Windows build would fail on the code above."
  exit 1
fi
echo "Every source compiles for Windows (${#sources[@]} files)."
