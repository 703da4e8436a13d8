#!/usr/bin/env bash
# The main job, on a fresh Debian machine: upload every sample collection pack to the local
# Zenthora server simulator with the console program main_app, under the macOS emulation.
#
# It installs what is missing (scripts/setup.sh), builds the optimised preset, installs the
# folder build into build/demo/, puts the sample packs in the pack cache there, and starts the
# simulator inside a private network namespace (sim/with-simulator.sh) with a seed whose names
# clash with the packs. It then stages every cached pack, as ticking them all and pressing
# Upload would, runs main_app with the credentials on standard input, prints its output as it
# comes, and finally summarises what the simulator holds. Every run starts from a fresh
# build/demo/ and leaves no process behind.
#
# With a display (or with --gui) it opens the window on the same setup instead, the recent
# server filled in; the summary follows when the window is closed.
#
#   scripts/demo.sh                   console upload; the window when a display is present
#   scripts/demo.sh --console         console upload, display or not
#   scripts/demo.sh --gui             the window
#   scripts/demo.sh --screenshot F    render the window as it opens to the PNG file F
set -euo pipefail

mode=auto
screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --console) mode=console; shift ;;
    --gui) mode=gui; shift ;;
    --screenshot)
      [ $# -ge 2 ] || { echo "demo.sh: --screenshot needs a file name" >&2; exit 2; }
      mode=screenshot; screenshot=$(readlink -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [ "$mode" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=gui; else mode=console; fi
fi
if [ "$mode" = gui ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: --gui needs a display (DISPLAY or WAYLAND_DISPLAY); run it without --gui for the console upload" >&2
  exit 2
fi

cd "$(dirname "$0")/.."
root=$PWD
build="$root/build/optimized"
demo="$root/build/demo"
program="$demo/Zenthora Uploader"
sysroot="$demo/sysroot"
simulator_data="$demo/simulator"
seed="$build/samples/seed/clashes.json"

# The simulator's account and token; the Admin stand-in checks the account against it.
server=localhost
token=demo-token-4b1d
admin_user=ztadmin
admin_password=demo-password-9c2e

step() { printf '\n== %s\n' "$*"; }

step "Dependencies"
scripts/setup.sh
echo "Everything the build and the demo need is installed."

step "Build (preset optimized, $build)"
mkdir -p "$build"
cmake --preset optimized >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
# Progress lines only; the compiler's full output stays in the log.
cmake --build --preset optimized -j "$(nproc)" \
  --target main_app zenthora_uploader zenthora-sim zenthora-admin-sim zt_samples 2>&1 |
  tee "$build/build.log" | { grep --line-buffered -E '^\[[0-9]+/[0-9]+\]|error' || true; } ||
  { echo "The build failed; its output is in $build/build.log" >&2; exit 1; }

step "Program, pack cache and Admin stand-in in $demo"
rm -rf "$demo"
cmake --install "$build" --prefix "$program" >/dev/null
# The macOS folder build: the base folder, which holds the pack cache, is the program folder's parent.
cp -R "$build/samples/cache" "$demo/cache"
admin="$sysroot/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin"
mkdir -p "$(dirname "$admin")"
cp "$build/sim/zenthora-admin-sim" "$admin"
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
			<string>$server</string>
			<key>rsName</key>
			<string>$admin_user</string>
			<key>rsPort</key>
			<integer>443</integer>
		</dict>
	</array>
</dict>
</plist>
PLIST
(cd "$demo/cache" && find . -name '*.zip' | sed 's|^\./|    |' | LC_ALL=C sort)

export USER="$user" ZENTHORA_UPLOADER_HOST=macos ZENTHORA_UPLOADER_SYSROOT="$sysroot"

if [ "$mode" = screenshot ]; then
  mkdir -p "$(dirname "$screenshot")"
  QT_QPA_PLATFORM=offscreen "$program/Zenthora Uploader" --screenshot "$screenshot"
  echo "Window rendered to $screenshot"
  exit 0
fi

with_simulator=("$build/sim/with-simulator.sh" --data "$simulator_data" --seed "$seed" --token "$token"
                --admin-user "$admin_user" --admin-password "$admin_password" --)

if [ "$mode" = gui ]; then
  step "The window, with the simulator at $server inside a private network namespace"
  echo "Tick the packs, type the password $admin_password and the API token $token, and press Upload."
  echo "The summary of the simulator follows when the window is closed."
  "${with_simulator[@]}" "$program/Zenthora Uploader"
else
  step "Full upload with main_app (server $server, the simulator's account; token and password on standard input)"
  "${with_simulator[@]}" "$root/scripts/tools/demo-upload.sh" "$demo" "$program/main_app" \
    "$server" "$token" "$admin_user" "$admin_password"
fi

step "What the simulator now holds"
python3 "$root/scripts/tools/simulator-summary.py" "$simulator_data/state.json" "$seed" "$demo/cache/dashboards"
