#!/usr/bin/env bash
# Makes the Wine prefix that every Wine test starts from a copy of (creating a prefix takes
# about half a minute; copying one, a second or two). Quick when DEST is already made by the
# same Wine. Run it as the tests run (inside sim/with-simulator.sh, as the namespace's root), so
# that the prefix's user folder is the tests' user's.
#   wine-prefix-template.sh DEST
set -euo pipefail
dest=${1:?usage: wine-prefix-template.sh DEST}
command -v wine >/dev/null || { echo "wine is missing: run scripts/setup.sh, which installs wine64."; exit 2; }
version=$(wine --version 2>/dev/null | head -n 1)
if [ -f "$dest/.template-of" ] && [ "$(cat "$dest/.template-of")" = "$version" ]; then
  echo "Wine prefix template at $dest ($version)"
  exit 0
fi

rm -rf "$dest" "$dest.partial"
mkdir -p "$(dirname "$dest")"
started=$(date +%s.%N)
# No Mono and no Gecko: neither is needed, and their installers would ask on a display.
WINEPREFIX="$dest.partial" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init
WINEPREFIX="$dest.partial" wineserver --wait
echo "$version" >"$dest.partial/.template-of"
mv -T "$dest.partial" "$dest"
echo "Wine prefix template made at $dest ($version) in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s"
