#!/usr/bin/env bash
# Opens the window on a sample pack cache under the macOS emulation, with one recent server.
# Installs what it needs, builds, installs the folder build into build/demo/ and starts the
# window there. Without a display it renders the window to build/demo/window.png instead.
#   scripts/demo.sh                 open the window (or render it when there is no display)
#   scripts/demo.sh --screenshot F  render the window to F
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target zenthora_uploader main_app zt_build_tree_resources

demo="$root/build/demo"
program="$demo/Zenthora Uploader"
sysroot="$demo/sysroot"
rm -rf "$demo"
cmake --install build/dev --prefix "$program" >/dev/null

# A small pack per category: a collection folder with one custom field.
make_pack() {
  local category=$1 name=$2
  local work="$demo/work/$name"
  mkdir -p "$work/$name" "$demo/cache/$category"
  printf '[{"field_name": "%s", "display_name": "%s"}]\n' "${name// /_}" "$name" >"$work/$name/CF_$category.json"
  (cd "$work" && zip -qr "$demo/cache/$category/$name.zip" "$name")
}
make_pack macos "Wi-Fi Security"
make_pack macos "FileVault Status"
make_pack macos "Printers"
make_pack windows "Defender Status"
make_pack ios "Passcode Policy"
make_pack reports "Device Inventory"
rm -rf "$demo/work"

# The Admin application's preferences, where the macOS emulation looks for the recent servers.
user=${USER:-$(id -un)}
preferences="$sysroot/Users/$user/Library/Preferences"
mkdir -p "$preferences"
cat >"$preferences/com.zenthora.Zenthora Admin.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>recent servers</key>
	<array>
		<dict>
			<key>rsAddr</key>
			<string>zenthora.example.test</string>
			<key>rsName</key>
			<string>admin</string>
			<key>rsPort</key>
			<integer>443</integer>
		</dict>
	</array>
</dict>
</plist>
PLIST

export USER="$user" ZENTHORA_UPLOADER_HOST=macos ZENTHORA_UPLOADER_SYSROOT="$sysroot"
if [ "${1:-}" = "--screenshot" ]; then
  QT_QPA_PLATFORM=offscreen "$program/Zenthora Uploader" --screenshot "$2"
  echo "Window rendered to $2"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the window; the pack cache is $demo/cache"
  "$program/Zenthora Uploader"
else
  QT_QPA_PLATFORM=offscreen "$program/Zenthora Uploader" --screenshot "$demo/window.png"
  echo "No display: the window was rendered to $demo/window.png"
fi
