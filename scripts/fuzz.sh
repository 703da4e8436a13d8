#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60), seeded from fuzz/seeds, the test fixtures, the
# real-world files and the sample packs. The corpus grows in build/fuzz/corpus between runs;
# an input that crashes is left in build/fuzz/findings/<target>/ and the script fails.
#   scripts/fuzz.sh [--parallel] [SECONDS]
# --parallel runs the targets at the same time, at the lowest priority, for long runs on a shared
# machine; otherwise they run one after another.
set -euo pipefail
cd "$(dirname "$0")/.."
parallel=false
if [ "${1:-}" = "--parallel" ]; then
  parallel=true
  shift
fi
seconds="${1:-60}"
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/member_path" "$seeds/json" "$seeds/smart_group" "$seeds/property_list" "$seeds/answer"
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
# Every profile of the packs and fixtures, as it is and in binary form.
find samples/packs tests/fixtures \( -name '*.mobileconfig' -o -name '*.to-binary' \) -print0 |
  python3 -c '
import plistlib, sys, pathlib
out = pathlib.Path(sys.argv[1])
for n, name in enumerate(sys.stdin.buffer.read().split(b"\0")[:-1]):
    data = pathlib.Path(name.decode()).read_bytes()
    (out / f"{n}.plist").write_bytes(data)
    try:
        (out / f"{n}.bplist").write_bytes(plistlib.dumps(plistlib.loads(data), fmt=plistlib.FMT_BINARY))
    except Exception:
        pass
' "$seeds/property_list"

# Answers: each JSON file as the server might send it (first byte: 0 plain, 1 one encoding, 2
# two stacked), and the records, plain and compressed.
n=0
for file in "$seeds"/json/*.json fuzz/seeds/run_record/*; do
  n=$((n + 1))
  { printf '\0'; cat "$file"; } > "$seeds/answer/$n.plain"
  { printf '\1'; gzip -c < "$file"; } > "$seeds/answer/$n.gzip"
  { printf '\2'; gzip -c < "$file" | gzip -c; } > "$seeds/answer/$n.gzip2"
done

declare -A target_seeds=(
  [member_path_fuzz]="fuzz/seeds/member_path $seeds/member_path"
  [detail_line_fuzz]="fuzz/seeds/detail_line"
  [dashboard_fuzz]="$seeds/json"
  [smart_group_fuzz]="$seeds/smart_group"
  [profile_refresh_fuzz]="$seeds/property_list"
  [property_list_json_fuzz]="$seeds/property_list"
  [run_record_fuzz]="fuzz/seeds/run_record"
  [run_journal_fuzz]="fuzz/seeds/run_journal"
  [answer_reader_fuzz]="$seeds/answer"
  [certificate_der_fuzz]="fuzz/seeds/certificate_der"
)

targets=(member_path_fuzz detail_line_fuzz dashboard_fuzz smart_group_fuzz profile_refresh_fuzz property_list_json_fuzz
         run_record_fuzz run_journal_fuzz answer_reader_fuzz certificate_der_fuzz)

# An input slower than this is a finding. At the lowest priority on a busy machine a target can
# wait for the processor far longer than it works, so the parallel runs allow more.
timeout=10
$parallel && timeout=120

run_target() {
  local target="$1" corpus="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  # -close_fd_mask=1: the engine's developer traces go to standard output; keep them out.
  # shellcheck disable=SC2086
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -close_fd_mask=1 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" ${target_seeds[$target]} \
       >"$build/$target.log" 2>&1; then
    echo ok >"$build/$target.outcome"
  else
    echo crash >"$build/$target.outcome"
  fi
}

if $parallel; then
  for target in "${targets[@]}"; do
    (renice -n 19 -p "$BASHPID" >/dev/null && run_target "$target") &
  done
  wait
else
  for target in "${targets[@]}"; do
    run_target "$target"
  done
fi

failed=()
for target in "${targets[@]}"; do
  log="$build/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$(cat "$build/$target.outcome")" = ok ]; then
    outcome="no crash"
  else
    outcome="CRASH: input in $build/findings/$target, log $log"
    failed+=("$target")
  fi
  printf '%-24s %5s s %10s runs %7s per second  %s\n' "$target" "$seconds" "${runs:-?}" "${speed:-?}" "$outcome"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that crashed: ${failed[*]}" >&2
  exit 1
fi
