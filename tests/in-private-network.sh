#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that nothing it does can reach a network: no name lookup, no datagram.
# Where the machine gives no such namespace it says so and runs the command
# as it is.
set -euo pipefail
if unshare --net true 2>/dev/null; then
    exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' private-network "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
    exec unshare --user --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' \
        private-network "$@"
fi
echo "in-private-network: no network namespace here; running on the machine's own network" >&2
exec "$@"
