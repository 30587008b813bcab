#!/usr/bin/python3
"""atspi-slot-names.py NAME...: waits up to 20 s until the accessibility tree
of the running quillon-gfx holds an object with each NAME, as a screen reader
would read it through AT-SPI; prints the slot names it found and exits 0 when
all were there, every slot is a list item of the list "Slots", and no name
holds a tab (a menu item's keys are its
accelerator, not part of its name), 1 otherwise."""
import sys
import time

import pyatspi


misplaced_slots = set()


def names_under(accessible, found, depth=0):
    if accessible is None or depth > 30:
        return
    try:
        found.add(accessible.name)
        if (accessible.name or "").startswith("Slot "):
            parent = accessible.parent
            if (accessible.getRole() != pyatspi.ROLE_LIST_ITEM or parent.name != "Slots"
                    or parent.getRole() != pyatspi.ROLE_LIST):
                misplaced_slots.add(accessible.name)
        for child in accessible:
            names_under(child, found, depth + 1)
    except Exception:  # objects may vanish while the tree is walked
        pass


def program_names():
    found = set()
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is not None and "quillon" in (application.name or "").lower():
            names_under(application, found)
    return found


def main():
    wanted = set(sys.argv[1:])
    found = set()
    for _ in range(100):
        found = program_names()
        if wanted <= found:
            break
        time.sleep(0.2)
    slots = sorted(n for n in found if n and n.startswith("Slot "))
    print("\n".join(slots[:5]))
    missing = wanted - found
    if missing:
        print("missing: " + ", ".join(sorted(missing)), file=sys.stderr)
        return 1
    if misplaced_slots:
        print("slots that are not items of the list Slots: " + ", ".join(sorted(misplaced_slots)),
              file=sys.stderr)
        return 1
    tabbed = sorted(repr(n) for n in found if n and "\t" in n)
    if tabbed:
        print("names with keys in them: " + ", ".join(tabbed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
