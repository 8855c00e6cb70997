#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that nothing it does can reach a network: no name lookup, and no datagram
# beyond this machine. Loopback carries multicast there, so that a search for
# receivers finds the ones simulated on it, and any user may listen on
# port 80 there, as a receiver does.
# Where the machine gives no such namespace it says so and runs the command
# as it is, with ZONEDIAL_NO_PRIVATE_NETWORK set.
# usage: in-private-network.sh [--root] COMMAND... | --available
#   --root  the command runs as root of the namespace even for a user who is
#           not root, to make networks of its own there
set -euo pipefail
if [[ ${1-} == --available ]]; then
    command -v ip >/dev/null || exit 1
    unshare --net true 2>/dev/null || unshare --user --map-root-user --net true 2>/dev/null
    exit
fi
as_root=
if [[ ${1-} == --root ]]; then
    as_root=1
    shift
fi
# Ports below 1024 are open to every user there, so that a simulated
# receiver can take port 80 as a real one does.
setup='ip link set lo up multicast on && ip route add 239.0.0.0/8 dev lo src 127.0.0.1 &&
    echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start && exec "$@"'
if ! command -v ip >/dev/null; then
    echo "in-private-network: no ip (iproute2) to set a network namespace up" >&2
elif unshare --net true 2>/dev/null; then
    exec unshare --net -- bash -c "$setup" private-network "$@"
# Not root: a user namespace, whose root sets the network up; then, in a user
# namespace within it, the command runs as the user again, for whom file
# modes hold as they do outside.
elif unshare --user --map-root-user --net true 2>/dev/null; then
    as_user="unshare --user --map-user=$(id -u) --map-group=$(id -g) --"
    [[ -z $as_root ]] || as_user=
    exec unshare --user --map-root-user --net -- bash -c "${setup/exec/exec $as_user}" \
        private-network "$@"
fi
echo "in-private-network: no network namespace here; running on the machine's own network" >&2
export ZONEDIAL_NO_PRIVATE_NETWORK=1
exec "$@"
