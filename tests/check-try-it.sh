#!/usr/bin/env bash
# The try-it command, under an X server of its own: the remote polls the
# simulator, finds it when the user clicks into the address field, closing
# the window stops the simulator, and the user's own settings stay untouched.
# A missing build is one clear line.
# usage: check-try-it.sh SOURCE_DIR BUILD_DIR  (run under with-xvfb.sh, in a
# network namespace of its own: the click starts a search)
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
try_pid=
trap '[[ -n $try_pid ]] && kill "$try_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "check-try-it: $*" >&2; [[ -f $work/try.log ]] && cat "$work/try.log" >&2; exit 1; }

# The user's own settings, which must not change.
mkdir -p "$work/home/.config/Kestrelworks"
printf '[General]\nav_address=127.0.0.9\n' >"$work/home/.config/Kestrelworks/zonedial.ini"
before=$(md5sum <"$work/home/.config/Kestrelworks/zonedial.ini")

HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
    "$source_dir/scripts/try-zonedial.sh" "$build" >"$work/try.log" 2>&1 &
try_pid=$!
for _ in $(seq 100); do
    grep -q ' input list query -> 200 RC=0' "$work/try.log" && break
    sleep 0.1
done
grep -q ' power query -> 200 RC=0' "$work/try.log" || fail "the remote did not poll the simulator"
# A receiver of today's kind, which lists its inputs.
grep -q ' input list query -> 200 RC=0' "$work/try.log" || fail "the remote did not ask for the inputs"
port=$(sed -n 's/.*answers on 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$work/try.log")
[[ -n $port ]] || fail "no port announced"

# A click into the address field offers the simulated receiver.
window=$(xdotool search --sync --limit 1 --name '^zonedial$')
xdotool mousemove --window "$window" 270 23 click 1
offered=
for _ in $(seq 50); do
    grep -q ' configuration query -> 200 RC=0' "$work/try.log" &&
        offered=$(xdotool search --onlyvisible --name '^Receivers on the network$' || true)
    [[ -n $offered ]] && break
    sleep 0.1
done
grep -q 'search from .* -> answered' "$work/try.log" || fail "the simulator was not searched for"
[[ -n $offered ]] || fail "the simulated receiver was not offered"

# Closing the window (here: the X server dropping the client) ends it all.
xdotool windowkill "$window"
for _ in $(seq 50); do
    kill -0 "$try_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$try_pid" 2>/dev/null; then fail "the try-it command did not end with its window"; fi
try_pid=
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "the simulator still listens"; fi
[[ $(md5sum <"$work/home/.config/Kestrelworks/zonedial.ini") == "$before" ]] \
    || fail "the user's settings changed"

# Without a build it says so in one line and fails.
if "$source_dir/scripts/try-zonedial.sh" "$work/nowhere" 2>"$work/error.log"; then
    fail "a missing build passed"
fi
[[ $(wc -l <"$work/error.log") -eq 1 ]] || fail "more than one line: $(cat "$work/error.log")"
echo "check-try-it: the remote tried and stopped cleanly"
