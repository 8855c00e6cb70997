#!/usr/bin/python3
"""Reads the remote as a screen reader does, through AT-SPI (pyatspi).

    atspi-probe.py registered             the remote is on the registry
    atspi-probe.py tree POWER INPUT LEVEL  names, roles, states and values
    atspi-probe.py checked NAME            waits for NAME to become checked,
                                           and for the event saying so
    atspi-probe.py focused                 the name of the focused control
    atspi-probe.py set-dial VALUE          sets the dial through the Value
                                           interface
    atspi-probe.py receivers ROW           waits for the list of receivers
                                           found, by its name, to show ROW

Prints what it found and exits 1 on a mismatch, 2 when the remote is not
found within 10 s.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def remote():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "zonedial":
                return app
        time.sleep(0.2)
    print("the remote is not on the accessibility registry")
    sys.exit(2)


def controls(app):
    found = {}

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRoleName() in ("push button", "dial", "label", "text"):
                found.setdefault(child.getRoleName(), []).append(child)
            walk(child)

    walk(app)
    return found


def by_name(app, name):
    for group in controls(app).values():
        for control in group:
            if control.name == name:
                return control
    return None


def states(control):
    return control.getState()


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    return condition


def tree(app, power, selected, level):
    found = controls(app)
    good = True
    buttons = {button.name: button for button in found.get("push button", [])}
    inputs = ["HDMI 1", "HDMI 2", "HDMI 3", "Spotify", "Airplay", "Audio In"]
    good &= check(sorted(buttons) == sorted(["Power"] + inputs),
                  "push buttons: %s" % sorted(buttons))
    on = power == "on"
    for name, button in buttons.items():
        state = states(button)
        expected = on if name == "Power" else (on and name == selected)
        # Qt 5 says nothing of checkable over AT-SPI; checked it says.
        good &= check(state.contains(pyatspi.STATE_CHECKED) == expected,
                      "%s checked %s" % (name, expected))
    power_button = buttons.get("Power")
    if power_button is not None:
        action = power_button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        good &= check("Press" in names or "press" in [n.lower() for n in names],
                      "Power can be pressed: %s" % names)
    dials = found.get("dial", [])
    good &= check(len(dials) == 1 and dials[0].name == "Volume", "one dial named Volume")
    if dials:
        value = dials[0].queryValue()
        decibels = "%.1f dB" % (int(level) / 10.0)
        good &= check(value.currentValue == int(level) and value.minimumValue == -805 and
                      value.maximumValue == -200,
                      "dial value %s in -805..-200" % value.currentValue)
        good &= check(dials[0].description == decibels,
                      "dial reads %r (%s)" % (dials[0].description, decibels))
    labels = {label.name: label for label in found.get("label", [])}
    readout = labels.get(level)
    good &= check(readout is not None, "the readout is named by its number %s" % level)
    if readout is not None:
        good &= check(readout.description == "Volume level %.1f dB" % (int(level) / 10.0),
                      "the readout gives the level: %r" % readout.description)
    return good


def wait_checked(app, name):
    control = by_name(app, name)
    if control is None:
        return check(False, "%s found" % name)
    heard = []

    def on_event(event):
        if event.source is not None and event.source.name == name and event.detail1 == 1:
            heard.append(event)
            loop.quit()

    loop = GLib.MainLoop()
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:checked")
    GLib.timeout_add_seconds(15, loop.quit)
    if not states(control).contains(pyatspi.STATE_CHECKED):
        loop.run()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:checked")
    good = check(bool(heard), "the change of %s was told as an event" % name)
    return check(states(control).contains(pyatspi.STATE_CHECKED), "%s is checked" % name) and good


def focused(app):
    for group in controls(app).values():
        for control in group:
            if states(control).contains(pyatspi.STATE_FOCUSED):
                return control.name or control.getRoleName()
    return ""


def receivers_list(app, row):
    """The list under the address field: a window of the program's own."""
    deadline = time.monotonic() + 10
    rows = []
    while time.monotonic() < deadline:
        for window in app:
            if window is None:
                continue
            for child in [window] + [child for child in window if child is not None]:
                if child.name == "Receivers on the network":
                    rows = [item.name for item in child if item is not None]
                    if child.getRoleName() == "list" and row in rows:
                        return check(True, "the list of receivers, with %s" % ", ".join(rows))
        time.sleep(0.2)
    return check(False, "the list of receivers showing %r (rows: %s)" % (row, rows))


def main():
    command = sys.argv[1]
    app = remote()
    if command == "registered":
        return 0 if check(True, "the remote is on the registry") else 1
    if command == "tree":
        return 0 if tree(app, *sys.argv[2:5]) else 1
    if command == "checked":
        return 0 if wait_checked(app, sys.argv[2]) else 1
    if command == "focused":
        print(focused(app))
        return 0
    if command == "set-dial":
        dial = controls(app)["dial"][0]
        dial.queryValue().currentValue = float(sys.argv[2])
        print("dial now %s" % dial.queryValue().currentValue)
        return 0
    if command == "receivers":
        return 0 if receivers_list(app, sys.argv[2]) else 1
    print(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main())
