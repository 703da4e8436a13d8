#!/usr/bin/env bash
# Checks what a Windows administrator is shown and given, in the Windows zip or in a folder the
# installer made:
#   - both programs hold an icon (16 to 256 pixels), version information (product "Zenthora
#     Uploader", the version given, a description of their own) and an application manifest
#     (per-monitor DPI awareness, long paths, Windows 10 and 11, the common controls 6), read with
#     wrestool and objdump -p;
#   - every program and DLL is stripped: no symbol table, no debugging sections;
#   - README.txt, and in licences/ a notice naming every DLL shipped (its "Shipped as:" line),
#     with the full licence texts the LGPL libraries and the GCC runtime require.
#   check-windows-release.sh ZIP|FOLDER VERSION
# Exit status 77 (a skip for CTest) when there is no zip, with the reason.
set -uo pipefail
target=${1:?usage: check-windows-release.sh ZIP|FOLDER VERSION}
version=${2:?usage: check-windows-release.sh ZIP|FOLDER VERSION}
objdump=x86_64-w64-mingw32-objdump
for tool in "$objdump" wrestool icotool iconv; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh --for-tests (binutils-mingw-w64-x86-64, icoutils)."; exit 2; }
done

if [ -d "$target" ]; then
  folder=$target
else
  [ -f "$target" ] || { echo "No Windows zip at $target: scripts/build-windows.sh builds it. Not checked."; exit 77; }
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  unzip -q "$target" -d "$unpacked" || { echo "Cannot unpack $target"; exit 1; }
  folder=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
fi

failed=0
fail() { echo "$*"; failed=1; }

# The value after NAME in a program's version information: UTF-16 text, NUL-separated, each
# name after the lengths of its entry (read as a letter or two).
version_value() {
  wrestool -x --raw -t16 "$1" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n' | tr -d '\001-\011\013-\037' | grep . |
    awk -v key="$2" 'found { print; exit } substr($0, length($0) - length(key) + 1) == key { found = 1 }'
}

check_program() {
  local program=$1 name
  name=$(basename "$program")
  [ -f "$program" ] || { fail "There is no $name"; return; }
  local listing
  listing=$(wrestool -l "$program" 2>&1)
  grep -q 'type=group_icon' <<<"$listing" || fail "$name holds no icon ($listing)"
  grep -q 'type=version' <<<"$listing" || fail "$name holds no version information"
  grep -q -- '--type=24 ' <<<"$listing" || fail "$name holds no application manifest"
  grep -q 'Resource Directory \[.rsrc\]' <<<"$("$objdump" -p "$program")" || fail "$name has no resource directory"

  local sizes
  local icon
  icon=$(mktemp)
  wrestool -x -t14 "$program" >"$icon" 2>/dev/null
  sizes=$(icotool -l "$icon" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | tr '\n' ' ')
  rm -f "$icon"
  for size in 16 24 32 48 256; do
    [[ " $sizes" == *" $size "* ]] || fail "$name's icon has no ${size}-pixel image (it has: $sizes)"
  done

  [ "$(version_value "$program" ProductName)" = "Zenthora Uploader" ] || fail "$name's product name is not \"Zenthora Uploader\""
  [ "$(version_value "$program" ProductVersion)" = "$version" ] || fail "$name's product version is not $version"
  [ "$(version_value "$program" FileVersion)" = "$version" ] || fail "$name's file version is not $version"
  [ "$(version_value "$program" OriginalFilename)" = "$name" ] || fail "$name's original file name is not $name"
  descriptions+=("$(version_value "$program" FileDescription)")

  local manifest
  manifest=$(wrestool -x --raw -t24 "$program" 2>/dev/null)
  for wanted in '<dpiAwareness[^>]*>PerMonitorV2' '<longPathAware[^>]*>true<' \
                'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' \
                'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'requestedExecutionLevel level="asInvoker"'; do
    grep -q -- "$wanted" <<<"$manifest" || fail "$name's manifest lacks $wanted"
  done
}

descriptions=()
check_program "$folder/Zenthora Uploader.exe"
check_program "$folder/main_app.exe"
if [ ${#descriptions[@]} -eq 2 ]; then
  [ -n "${descriptions[0]}" ] && [ -n "${descriptions[1]}" ] && [ "${descriptions[0]}" != "${descriptions[1]}" ] ||
    fail "The two programs do not each have a description of their own: '${descriptions[0]}', '${descriptions[1]}'"
fi

# Stripped: objdump prints no symbol of a program without a symbol table.
stripped=0
while IFS= read -r -d '' binary; do
  relative=${binary#"$folder"/}
  [ "$relative" = "Uninstall.exe" ] && continue # the installer's own, made by NSIS
  grep -q '^\[' <<<"$("$objdump" -t "$binary")" && fail "$relative has a symbol table: it is not stripped"
  grep -q ' \.debug_' <<<"$("$objdump" -h "$binary")" && fail "$relative has debugging sections"
  stripped=$((stripped + 1))
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ -f "$folder/README.txt" ] || fail "There is no README.txt"
for topic in 'cache\logs' 'main_app.exe --plan' 'licences'; do
  grep -qF "$topic" "$folder/README.txt" 2>/dev/null || fail "README.txt does not say '$topic'"
done

# Every DLL has its notice.
[ -d "$folder/licences" ] || fail "There is no licences folder"
shipped_lines=$(grep -h '^Shipped as: ' "$folder"/licences/*.txt 2>/dev/null | sed 's/^Shipped as: //' | tr ',' '\n' | sed 's/^ *//')
while IFS= read -r -d '' dll; do
  relative=${dll#"$folder"/}
  grep -qxF "$relative" <<<"$shipped_lines" || fail "No licence in licences/ names $relative"
done < <(find "$folder" -type f -iname '*.dll' -print0)
for program in "Zenthora Uploader.exe" main_app.exe; do
  grep -qxF "$program" <<<"$shipped_lines" || fail "No licence in licences/ names $program (nlohmann/json is compiled into it)"
done
check_text() { grep -qF "$2" "$folder/licences/$1" 2>/dev/null || fail "licences/$1 lacks \"$2\""; }
check_text Qt.txt "GNU LESSER GENERAL PUBLIC LICENSE"
check_text Qt.txt "Version 3, 29 June 2007"
check_text Qt.txt "Source: "
check_text libplist.txt "Version 2.1, February 1999"
check_text gcc-runtime.txt "GCC RUNTIME LIBRARY EXCEPTION"
check_text gcc-runtime.txt "GNU GENERAL PUBLIC LICENSE"

[ $failed -eq 0 ] || exit 1
echo "Both programs of $(basename "$target") hold their icon, version $version and manifest; its $stripped programs and DLLs are stripped; README.txt and a licence for every DLL are there."
