#!/usr/bin/env bash
# Makes the Wine prefix that every Wine test starts from a copy of (creating a prefix takes
# about half a minute; copying one, a second or two). Quick when DEST is already made by the
# same Wine. Run it as the tests run (inside sim/with-simulator.sh, as the namespace's root), so
# that the prefix's user folder is the tests' user's.
#   wine-prefix-template.sh DEST
set -euo pipefail
dest=${1:?usage: wine-prefix-template.sh DEST}
command -v wine >/dev/null || { echo "wine is missing: run scripts/setup.sh --for-tests, which installs wine64."; exit 2; }
# The marker names the Wine and the settings below: a template made by another Wine or with other
# settings is made again.
settings=4
version="$(wine --version 2>/dev/null | head -n 1), settings $settings"
if [ -f "$dest/.template-of" ] && [ "$(cat "$dest/.template-of")" = "$version" ]; then
  echo "Wine prefix template at $dest ($version)"
  exit 0
fi

rm -rf "$dest" "$dest.partial"
mkdir -p "$(dirname "$dest")"
started=$(date +%s.%N)
# No Mono and no Gecko: neither is needed, and their installers would ask on a display.
WINEPREFIX="$dest.partial" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init
# Windows's fonts are not in a prefix: Qt draws its widgets in the system's message font (Tahoma
# under Wine, Segoe UI on Windows), dialogs ask for MS Shell Dlg (2), and the window's labels ask
# for Helvetica, which Windows maps to Arial. Wine's stand-in for a missing font reports a text
# ascent far above its metrics' ascent, so an entry field's text is drawn above the field, out of
# sight, and a label over its field. DejaVu Sans, a Linux font Wine finds, has metrics that agree
# with its outlines. A substitute maps a name when a font is made; a replacement also lists the
# name among the installed families, which is where Qt looks a family up first.
for font in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Arial" "Helvetica"; do
  WINEPREFIX="$dest.partial" WINEDEBUG=-all wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "$font" /t REG_SZ /d "DejaVu Sans" /f >/dev/null
  WINEPREFIX="$dest.partial" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v "$font" /t REG_SZ /d "DejaVu Sans" /f >/dev/null
done
# A program that crashes is ended by Wine's debugger without its crash dialog: on the tests'
# virtual display that dialog would wait for a click that never comes, and the crash would look
# like a hang.
WINEPREFIX="$dest.partial" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\WineDbg' \
  /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
WINEPREFIX="$dest.partial" wineserver --wait
echo "$version" >"$dest.partial/.template-of"
mv -T "$dest.partial" "$dest"
echo "Wine prefix template made at $dest ($version) in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s"
