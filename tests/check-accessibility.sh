#!/usr/bin/env bash
# The remote through the real Linux accessibility stack, as a screen reader
# meets it: a private session bus, the accessibility bus launcher and the
# registry, an X server of its own, and the remote against the simulator,
# read through AT-SPI (atspi-probe.py, with Debian's python3-pyatspi).
#
#   check-accessibility.sh BUILD_DIR
#
# Four sessions: accessibility switched on through org.a11y.Status before
# the remote starts, with the launcher started without an X display (the
# tree, state changes and their events, the Tab order, the disabled dial, the
# list of receivers found);
# the bus address only on the X root window; accessibility switched on after
# the remote started; and a Wayland session (weston, headless), where the
# remote runs through XWayland and the launcher has no X display.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
probe=(/usr/bin/python3 "$here/atspi-probe.py")
launcher=/usr/libexec/at-spi-bus-launcher

fail() {
    echo "check-accessibility: $*" >&2
    exit 1
}

# Inside a session: $2 is how accessibility is switched on.
if [[ ${1:-} == --inside ]]; then
    mode=$2
    work=$3
    build=$4
    # shellcheck source=../scripts/simulator.sh
    source "$here/../scripts/simulator.sh"
    # What the session started ends with it; one that has ended already, as
    # on a busy machine the remote or the launcher may by then, is no failure.
    trap 'stop_simulator; [[ -z ${remote_pid:-} ]] || kill "$remote_pid" 2>/dev/null || true; [[ -z ${launcher_pid:-} ]] || kill "$launcher_pid" 2>/dev/null || true' EXIT
    # A step that fails without a word of its own says which it was.
    trap 'echo "check-accessibility: $mode: \"$BASH_COMMAND\" failed ($?)" >&2' ERR
    enable() {
        gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
    }
    if [[ $mode == root ]]; then
        "$launcher" --launch-immediately &
    elif [[ $mode == wayland ]]; then
        env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" --launch-immediately &
    else
        env -u DISPLAY "$launcher" --launch-immediately &
    fi
    launcher_pid=$!
    for _ in $(seq 50); do
        gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.1
    done
    [[ $mode == status || $mode == wayland ]] && enable
    start_simulator "$build/tools/zonedial-sim/zonedial-sim" "$work/sim.log" --power Standby \
        --volume -355 --input HDMI2 || fail "the simulator did not start"
    mkdir -p "$work/config/Kestrelworks"
    printf '[General]\nav_address=receiver.test\npos=@Point(0 0)\n' >"$work/config/Kestrelworks/zonedial.ini"
    # On the Wayland session the remote chooses its platform itself.
    platform=xcb
    [[ $mode == wayland ]] && platform=
    XDG_CONFIG_HOME=$work/config http_proxy=http://127.0.0.1:$simulator_port no_proxy= \
        QT_QPA_PLATFORM=$platform "$build/zonedial" >"$work/remote.log" 2>&1 &
    remote_pid=$!
    send() { # DOCUMENT, as another remote would
        curl -s -x "http://127.0.0.1:$simulator_port" -d "$1" \
            http://receiver.test/YamahaRemoteControl/ctrl >/dev/null
    }
    if [[ $mode == late ]]; then
        sleep 1.5
        enable
    fi
    "${probe[@]}" registered || fail "$mode: the remote is not on the registry"
    if [[ $mode == wayland ]]; then
        grep -q 'libqxcb' "/proc/$remote_pid/maps" || fail "the remote does not run through XWayland"
        for _ in $(seq 50); do grep -q ' input query -> ' "$work/sim.log" && break; sleep 0.1; done
        sleep 0.5
        "${probe[@]}" tree off "HDMI 2" -355 || fail "the tree on a Wayland session"
    fi
    [[ $mode == status ]] || exit 0

    for _ in $(seq 50); do grep -q ' input query -> ' "$work/sim.log" && break; sleep 0.1; done
    sleep 0.5
    "${probe[@]}" tree off "HDMI 2" -355 || fail "the tree with the receiver in standby"

    # The dial is disabled: a value set through its interface sends nothing.
    "${probe[@]}" set-dial -300
    sleep 1
    ! grep -q 'set volume' "$work/sim.log" || fail "a volume went out while the receiver was off"

    # Another remote switches the receiver on, then to another input: each
    # is told as an event at the next poll.
    send '<YAMAHA_AV cmd="PUT"><Main_Zone><Power_Control><Power>On</Power></Power_Control></Main_Zone></YAMAHA_AV>'
    "${probe[@]}" checked Power || fail "power on was not told"
    "${probe[@]}" tree on "HDMI 2" -355 || fail "the tree with the receiver on"
    send '<YAMAHA_AV cmd="PUT"><Main_Zone><Input><Input_Sel>HDMI3</Input_Sel></Input></Main_Zone></YAMAHA_AV>'
    "${probe[@]}" checked "HDMI 3" || fail "the change of input was not told"

    # Tab follows the panel.
    window=$(xdotool search --sync --limit 1 --pid "$remote_pid" --name '^zonedial$')
    xdotool windowfocus --sync "$window"
    sleep 0.3
    order=()
    for _ in $(seq 10); do
        order+=("$("${probe[@]}" focused)")
        xdotool key --window "$window" Tab
        sleep 0.2
    done
    expected=(Power "Receiver address" "HDMI 1" Spotify "HDMI 2" Airplay "HDMI 3" "Audio In" Volume Power)
    [[ "${order[*]}" == "${expected[*]}" ]] || fail "the Tab order is: ${order[*]}"
    echo "ok   Tab order: ${order[*]}"
    # A click into the address field searches; the list of what it found
    # is there to read, and no receiver here answers.
    xdotool mousemove --window "$window" 270 23 click 1
    "${probe[@]}" receivers "No receiver found" || fail "the list of receivers cannot be read"
    # Only the two commands of the other remote went out.
    [[ $(grep -c ' set ' "$work/sim.log") -eq 2 ]] ||
        fail "a command went out without a click: $(grep ' set ' "$work/sim.log")"
    exit 0
fi

build=$(cd "$1" && pwd)
[[ -x $launcher ]] || fail "no $launcher (Debian's at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "no pyatspi (Debian's python3-pyatspi)"
for mode in status root late wayland; do
    work=$(mktemp -d)
    chmod 700 "$work"
    display=("$here/with-xvfb.sh")
    [[ $mode == wayland ]] && display=("$here/with-weston.sh")
    # Each session has its own settings store too: the launcher keeps
    # whether accessibility is on in dconf.
    XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/desktop-config \
        "${display[@]}" dbus-run-session -- "$0" --inside "$mode" "$work" "$build" \
        2> >(grep -v -e 'dbus-daemon' -e 'SpiRegistry' >&2) || {
        echo "--- the remote's output:" >&2
        cat "$work/remote.log" >&2 || true
        rm -rf "$work"
        fail "the $mode session failed"
    }
    rm -rf "$work"
    echo "check-accessibility: $mode: passed"
done
