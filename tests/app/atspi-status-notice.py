#!/usr/bin/python3
"""atspi-status-notice.py TEXT COMMAND...: listens on AT-SPI as a screen
reader does, runs COMMAND (which should change quillon-gfx's status), and
waits up to 20 s for a notification named TEXT to appear. Prints what
appeared; exits 0 when TEXT was announced, 1 otherwise."""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

announced = []


def on_showing(event):
    try:
        if not event.detail1 or event.source.getRole() != pyatspi.ROLE_NOTIFICATION:
            return
        announced.append(event.source.name)
    except Exception:  # the source may be gone already
        return
    if announced[-1] == sys.argv[1]:
        pyatspi.Registry.stop()


def run_command():
    subprocess.Popen(sys.argv[2:])
    return False


def give_up():
    pyatspi.Registry.stop()
    return False


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    # The program learns of the new listener over D-Bus; the command waits
    # for that.
    GLib.timeout_add(1500, run_command)
    GLib.timeout_add(20000, give_up)
    pyatspi.Registry.start()
    print("\n".join(announced))
    return 0 if sys.argv[1] in announced else 1


if __name__ == "__main__":
    sys.exit(main())
