# Shared helpers for the security scripts.
log() { printf '%s %s\n' "$(date -u +%FT%TZ)" "$*"; }
