#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60), seeded from fuzz/seeds, the test fixtures, the
# real-world files and the sample packs. The corpus grows in build/fuzz/corpus between runs;
# an input that crashes is left in build/fuzz/findings/<target>/ and the script fails.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/member_path" "$seeds/json" "$seeds/smart_group" "$seeds/property_list"
# Member names as the sample packs store them.
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  printf '%s' "${file#samples/packs/*/*/}" > "$seeds/member_path/sample$n"
done < <(find samples/packs -type f -print0)
# Every JSON file of the packs and fixtures; the smart groups again with names to rewrite.
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  cp "$file" "$seeds/json/$n.json"
  case "$(basename "$file")" in
    SG*) { printf 'FileVault_Status\tcf\nFileVault_Status_1\tcf_2\n'; cat "$file"; } > "$seeds/smart_group/$n" ;;
  esac
done < <(find samples/packs tests/fixtures \( -name '*.json' -o -name '*.customfields' \) -print0)
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  cp "$file" "$seeds/property_list/$n.plist"
done < <(find samples/packs tests/fixtures fuzz/seeds/binary_profiles \( -name '*.mobileconfig' -o -name '*.to-binary' -o -name '*.bplist' \) -print0)

declare -A target_seeds=(
  [member_path_fuzz]="fuzz/seeds/member_path $seeds/member_path"
  [detail_line_fuzz]="fuzz/seeds/detail_line"
  [dashboard_fuzz]="$seeds/json"
  [smart_group_fuzz]="$seeds/smart_group"
  [profile_refresh_fuzz]="$seeds/property_list"
  [property_list_json_fuzz]="$seeds/property_list"
)

failed=()
for target in member_path_fuzz detail_line_fuzz dashboard_fuzz smart_group_fuzz profile_refresh_fuzz property_list_json_fuzz; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  # -close_fd_mask=1: the engine's developer traces go to standard output; keep them out.
  # shellcheck disable=SC2086
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" ${target_seeds[$target]} >"$log" 2>&1; then
    outcome="no crash"
  else
    outcome="CRASH, input in $findings (log $log)"
    failed+=("$target")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-26s %6s s  %10s runs  %7s per second  %s\n' "$target" "$seconds" "${runs:-?}" "${speed:-?}" "$outcome"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that crashed: ${failed[*]}" >&2
  exit 1
fi
