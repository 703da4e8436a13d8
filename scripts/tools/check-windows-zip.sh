#!/usr/bin/env bash
# Checks that the Windows zip holds everything its programs load: every DLL that an .exe or .dll
# in it imports (objdump -p) is in the program folder of the zip, or is one of Windows's own DLLs
# (scripts/tools/windows-system-dlls.txt, and the api-ms-win-*/ext-ms-win-* API sets). Windows looks
# for a program's DLLs, and Qt for its plugins' DLLs, in the program's folder.
#   check-windows-zip.sh ZIP
# Exit status 77 (a skip for CTest) when there is no zip, with the reason.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
zip=${1:?usage: check-windows-zip.sh ZIP}
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "$objdump is missing: run scripts/setup.sh --for-tests (binutils-mingw-w64-x86-64)."; exit 2; }
[ -f "$zip" ] || { echo "No Windows zip at $zip: scripts/build-windows.sh builds it. Not checked."; exit 77; }

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked" || { echo "Cannot unpack $zip"; exit 1; }
# The zip unpacks to one folder, the program folder.
mapfile -t tops < <(find "$unpacked" -mindepth 1 -maxdepth 1)
[ ${#tops[@]} -eq 1 ] && [ -d "${tops[0]}" ] || { echo "$zip does not unpack to one folder"; exit 1; }
program_folder=${tops[0]}

declare -A present system
while IFS= read -r name; do present[${name,,}]=1; done < <(find "$program_folder" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n')
while IFS= read -r name; do system[${name,,}]=1; done < <(grep -v '^#' "$root/scripts/tools/windows-system-dlls.txt" | grep .)

failed=0 checked=0
# Qt6Network.dll asks the system for its proxy settings (WinHTTP).
for program in "Zenthora Uploader.exe" main_app.exe Qt6Network.dll platforms/qwindows.dll; do
  [ -f "$program_folder/$program" ] || { echo "The zip has no $program"; failed=1; }
done
while IFS= read -r -d '' binary; do
  checked=$((checked + 1))
  while IFS= read -r import; do
    lower=${import,,}
    if [ -n "${present[$lower]:-}" ] || [ -n "${system[$lower]:-}" ] || [[ $lower == api-ms-win-* ]] || [[ $lower == ext-ms-win-* ]]; then
      continue
    fi
    echo "${binary#"$program_folder"/} imports $import, which is neither in the zip's program folder nor a Windows DLL"
    failed=1
  done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done < <(find "$program_folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ $failed -eq 0 ] || exit 1
echo "Every DLL imported by the $checked programs and libraries of $(basename "$zip") is in it or is Windows's own."
