#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session and an unlocked
# keyring (gnome-keyring-daemon) whose files live in ZT_KEYRING_HOME, a folder that outlasts the
# command so that later commands given the same folder find what earlier ones kept; without it,
# a temporary folder that goes with the command. The daemon ends with the session.
#   with-secret-service.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ -z "${ZT_SECRET_SERVICE_SESSION:-}" ]; then
  exec dbus-run-session -- env ZT_SECRET_SERVICE_SESSION=1 "$0" "$@"
fi

home=${ZT_KEYRING_HOME:-}
if [ -z "$home" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
fi
export XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The keyring's own password, only ever used here: it unlocks (and the first time creates) the
# login keyring, so that nothing asks for it.
printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
unset ZT_SECRET_SERVICE_SESSION
"$@"
