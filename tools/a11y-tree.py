#!/usr/bin/python3
# Prints the accessibility tree of one program as a screen reader gets it over AT-SPI: role,
# name and description of every object on screen, indented by depth.
# Usage: a11y-tree.py PID [SECONDS [NAME]]: waits up to SECONDS (default 30) for the program to
# appear and, when NAME (a regular expression) is given, for its name to match it.
import re
import sys
import time

import pyatspi


def find_application(pid, seconds, name):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid and re.match(name, app.name):
                    return app
            except Exception:
                pass  # an application that went away meanwhile
        time.sleep(0.2)
    return None


def dump(node, depth):
    try:
        if depth > 0 and not node.getState().contains(pyatspi.STATE_SHOWING):
            return
        line = "  " * depth + f"[{node.getRoleName()}] {node.name!r}"
        if node.description:
            line += f" — {node.description!r}"
        labels = [target.name for relation in node.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        if labels:
            line += f" (подпись: {', '.join(labels)})"
        print(line)
        for child in node:
            if child is not None:
                dump(child, depth + 1)
    except Exception as error:
        print("  " * depth + f"? {error}")


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    name = sys.argv[3] if len(sys.argv) > 3 else ""
    app = find_application(pid, seconds, name)
    if app is None:
        print(f"no accessible application with process {pid} within {seconds:g} s", file=sys.stderr)
        return 1
    dump(app, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
