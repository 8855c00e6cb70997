# What the checks of the Windows packages share; sourced, with the check's
# arguments BUILD_DIR WINPROBE.exe, after setting check (the check's name).
# Runs the check again in a throwaway Wine prefix on an X server of its own,
# then sets build and probe, and makes the check's work folder, $out,
# removed at the end.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ${ZONEDIAL_OWN_WINE:-} != 1 ]]; then
    ZONEDIAL_OWN_WINE=1 exec "$here/with-wine.sh" "$0" "$@"
fi
build=$1
probe=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "$check: $*" >&2; exit 1; }
step() { echo "$check: $*"; }
# wait_for SECONDS COMMAND...: until the command succeeds, a tenth of a
# second at a time.
wait_for() {
    local tenths=$(($1 * 10))
    shift
    for ((; tenths > 0; tenths--)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
# The probe's value for KEY in what it printed.
value() { sed -n "s/^$1=//p" <<<"$2" | tr -d '\r' | head -n1; }
probe() { wine "$probe" "$@" | tr -d '\r'; }
