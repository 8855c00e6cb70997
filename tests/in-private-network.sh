#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that nothing it does can reach a network: no name lookup, and no datagram
# beyond this machine. Loopback carries multicast there, so that a search for
# receivers finds the ones simulated on it.
# Where the machine gives no such namespace it says so and runs the command
# as it is, with ZONEDIAL_NO_PRIVATE_NETWORK set.
# usage: in-private-network.sh COMMAND... | --available
set -euo pipefail
if [[ ${1-} == --available ]]; then
    unshare --net true 2>/dev/null || unshare --user --map-root-user --net true 2>/dev/null
    exit
fi
setup='ip link set lo up multicast on && ip route add 239.0.0.0/8 dev lo src 127.0.0.1 && exec "$@"'
if unshare --net true 2>/dev/null; then
    exec unshare --net -- bash -c "$setup" private-network "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
    exec unshare --user --map-root-user --net -- bash -c "$setup" private-network "$@"
fi
echo "in-private-network: no network namespace here; running on the machine's own network" >&2
export ZONEDIAL_NO_PRIVATE_NETWORK=1
exec "$@"
