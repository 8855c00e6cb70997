#!/usr/bin/env bash
# Runs a command as an unprivileged user: as nobody when run as root, who
# writes through file modes, else as the user running it.
set -euo pipefail
if [[ $(id -u) -eq 0 ]]; then
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
fi
exec "$@"
