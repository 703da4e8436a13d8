#!/usr/bin/env bash
# Part of scripts/demo.sh, run inside the simulator's network namespace: stages every cached
# pack into downloads in the order the window's Upload copies the tabs, runs main_app with the
# four credentials on standard input, and waits for the model update that main_app starts in
# the background to reach the simulator.
#   demo-upload.sh BASE_FOLDER MAIN_APP SERVER TOKEN ADMIN_USER ADMIN_PASSWORD
set -euo pipefail
base="$1" main_app="$2" server="$3" token="$4" admin_user="$5" admin_password="$6"

rm -rf "$base/downloads"
mkdir -p "$base/downloads"
staged=0
for category in macos windows ios android tvos reports; do
  for pack in "$base/cache/$category"/*.zip; do
    [ -e "$pack" ] || continue
    cp "$pack" "$base/downloads/"
    staged=$((staged + 1))
  done
done
echo "Staged $staged packs in $base/downloads; main_app's output follows."
echo

printf '%s\n' "$server" "$token" "$admin_user" "$admin_password" | "$main_app"
echo

# The model update runs detached from main_app; give it a moment to report to the simulator.
for _ in $(seq 1 100); do
  grep -q '"/_sim/admin/update-model"' "$ZENTHORA_SIM_DATA/requests.jsonl" 2>/dev/null && exit 0
  sleep 0.1
done
echo "The model update did not reach the simulator within 10 seconds." >&2
