#!/usr/bin/env bash
# Runs a command inside a private network namespace in which the Zenthora server simulator
# listens on 127.0.0.1:443 (web) and 127.0.0.1:20445 (inventory), so the uploader reaches it
# at its fixed ports without touching the machine's own. A private process namespace holds
# everything that is started, so nothing outlives the command.
#
# Usage: with-simulator.sh [options] -- COMMAND [ARGUMENT...]
#   --data FOLDER          simulator data folder (default: a temporary folder removed at the end)
#   --seed FILE            starting objects (see sim/README.md)
#   --faults FILE          fault script
#   --token TOKEN          API token the simulator accepts
#   --admin-user NAME      account the Admin stand-in accepts
#   --admin-password TEXT
#   --no-simulator         the namespace only; the command starts simulators itself
#
# The command sees SSL_CERT_FILE and CURL_CA_BUNDLE (the simulator's test authority),
# ZENTHORA_SIM_DATA (its data folder, which also leads zenthora-admin-sim to it),
# ZENTHORA_SIM_BIN (the folder holding zenthora-sim and zenthora-admin-sim) and
# ZENTHORA_SIM_NAMESPACE=1 (also with --no-simulator). The script exits with the command's status; the
# simulator is stopped with SIGTERM first so that it writes FOLDER/state.json.
set -euo pipefail

bin_dir="${ZENTHORA_SIM_BIN:-$(cd "$(dirname "$(readlink -f "$0")")" && pwd)}"
data=""
seed=""
faults=""
token=""
admin_user=""
admin_password=""
with_simulator=1

usage() {
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --faults) faults="$2"; shift 2 ;;
    --token) token="$2"; shift 2 ;;
    --admin-user) admin_user="$2"; shift 2 ;;
    --admin-password) admin_password="$2"; shift 2 ;;
    --no-simulator) with_simulator=0; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage

if [ -z "${ZT_INSIDE_SIM_NAMESPACE:-}" ]; then
  export ZT_INSIDE_SIM_NAMESPACE=1
  args=()
  [ -n "$data" ] && args+=(--data "$(readlink -m "$data")")
  [ -n "$seed" ] && args+=(--seed "$(readlink -m "$seed")")
  [ -n "$faults" ] && args+=(--faults "$(readlink -m "$faults")")
  [ -n "$token" ] && args+=(--token "$token")
  [ -n "$admin_user" ] && args+=(--admin-user "$admin_user")
  [ -n "$admin_password" ] && args+=(--admin-password "$admin_password")
  [ "$with_simulator" -eq 1 ] || args+=(--no-simulator)
  export ZENTHORA_SIM_BIN="$bin_dir"
  # A fresh /proc for the new process namespace: tools that read their own threads from /proc
  # (the sanitizers' leak check among them) would otherwise see the outer namespace's numbers.
  exec unshare --user --map-root-user --net --pid --fork --kill-child --mount --mount-proc \
    "$(readlink -f "$0")" "${args[@]}" -- "$@"
fi

# Inside the namespaces: this shell is the first process of its process namespace; when it
# ends, the kernel ends every process still in it.
unset ZT_INSIDE_SIM_NAMESPACE
export ZENTHORA_SIM_NAMESPACE=1
ip link set lo up

if [ "$with_simulator" -eq 0 ]; then
  set +e
  "$@"
  exit $?
fi

remove_data=0
if [ -z "$data" ]; then
  data="$(mktemp -d "${TMPDIR:-/tmp}/zenthora-sim.XXXXXX")"
  remove_data=1
fi
mkdir -p "$data"
rm -f "$data/sim.json"

sim_args=(--data "$data")
[ -n "$seed" ] && sim_args+=(--seed "$seed")
[ -n "$faults" ] && sim_args+=(--faults "$faults")
[ -n "$token" ] && sim_args+=(--token "$token")
[ -n "$admin_user" ] && sim_args+=(--admin-user "$admin_user")
[ -n "$admin_password" ] && sim_args+=(--admin-password "$admin_password")

"$bin_dir/zenthora-sim" "${sim_args[@]}" >"$data/sim.out" 2>&1 &
sim_pid=$!

for _ in $(seq 1 300); do
  [ -f "$data/sim.json" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "with-simulator.sh: the simulator did not start:" >&2
    cat "$data/sim.out" >&2
    exit 125
  fi
  sleep 0.1
done
if [ ! -f "$data/sim.json" ]; then
  echo "with-simulator.sh: the simulator did not become ready within 30 seconds" >&2
  exit 125
fi

export SSL_CERT_FILE="$data/ca.pem"
export CURL_CA_BUNDLE="$data/ca.pem"
export ZENTHORA_SIM_DATA="$data"
export ZENTHORA_SIM_BIN="$bin_dir"

set +e
"$@"
status=$?
set -e

kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
[ "$remove_data" -eq 0 ] || rm -rf "$data"
exit "$status"
