#!/usr/bin/env bash
# A receiver on each of two networks, each behind an interface of its own:
# a search that goes out of one interface only finds one of them. Each
# network is a namespace joined to this one by a veth pair, with a simulated
# receiver in it; the remote's test then searches from here. The first
# network is reached through two interfaces, joined by a bridge there: its
# receiver answers the search on both, from its one address, and is listed
# once.
# Run in a network namespace of its own (in-private-network.sh).
# usage: check-search-networks.sh TST_SEARCH ZONEDIAL_SIM
set -euo pipefail
tst_search=$1
simulator=$2
if [[ -n ${ZONEDIAL_NO_PRIVATE_NETWORK-} ]]; then
    echo "skipped: no network namespace of its own, so no networks of its own either"
    exit 77
fi
work=$(mktemp -d)
pids=()
cleanup() {
    [[ ${#pids[@]} -eq 0 ]] || kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
wait_for() { # TENTHS COMMAND...: until COMMAND succeeds, for TENTHS tenths of a second
    local tries=$1
    shift
    until "$@"; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}
other_namespace() { [[ $(readlink "/proc/$1/ns/net") != $(readlink /proc/self/ns/net) ]]; }

# The search goes out on the networks' interfaces, at most three, not on
# loopback.
ip link set lo multicast off
for n in 1 2; do
    # A namespace that lives as long as the process holding it.
    unshare --net sleep 300 &
    holder=$!
    pids+=("$holder")
    wait_for 50 other_namespace "$holder" || fail "network $n was not made"
    in_network() { nsenter --net="/proc/$holder/ns/net" "$@"; }
    in_network ip link set lo up
    in_network ip link add br0 type bridge mcast_snooping 0
    links=(a)
    [[ $n -eq 1 ]] && links=(a b)
    host=1
    for link in "${links[@]}"; do
        ip link add "zd$n$link" type veth peer name "eth$link" netns "$holder"
        ip addr add "10.70.$n.$host/24" dev "zd$n$link"
        ip link set "zd$n$link" up
        in_network ip link set "eth$link" master br0 up
        host=3
    done
    in_network ip addr add "10.70.$n.2/24" dev br0
    in_network ip link set br0 up
    # The links come up a moment later, once the kernel has seen both ends.
    for link in "${links[@]}"; do
        wait_for 100 in_network sh -c "ip -o link show eth$link | grep -q 'state UP'" ||
            fail "network $n did not come up"
    done
    nsenter --net="/proc/$holder/ns/net" "$simulator" --address "10.70.$n.2" --port 80 \
        --announce --name "Room $n" >"$work/receiver-$n.log" 2>&1 &
    pids+=("$!")
    wait_for 50 grep -q 'answering searches' "$work/receiver-$n.log" ||
        fail "receiver $n did not start: $(cat "$work/receiver-$n.log")"
done
ip -brief address

ZONEDIAL_SEARCH_RECEIVERS=10.70.1.2,10.70.2.2 "$tst_search" receiversStartedAround ||
    fail "the search did not find both receivers; what they saw: $(cat "$work"/receiver-*.log)"
for n in 1 2; do
    grep -q 'configuration query -> 200 RC=0' "$work/receiver-$n.log" ||
        fail "receiver $n was not asked what it is"
done
# Its answer to one of the poll's queries ends the test, perhaps before the
# others are in.
cat "$work"/receiver-*.log | grep -qE '(power|volume|input) query' ||
    fail "the receiver picked was not polled"
for sender in 10.70.1.1 10.70.1.3; do
    grep -q "search from $sender:[0-9]* for .* -> answered" "$work/receiver-1.log" ||
        fail "receiver 1 did not answer the search out of $sender"
done
echo "ok   a receiver on each of two networks found, the one on two interfaces once"
