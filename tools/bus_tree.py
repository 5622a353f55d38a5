#!/usr/bin/python3
"""Writes what the accessibility bus shows of a running program as JSON: one entry per object in tree
order, with its depth, role, name, description, states and actions. Objects under one that is not
showing are left out.

    tools/bus_tree.py PID > tree.json

Run on the program's session bus (scripts/screens/app.sh does, with SHOT_BUS set)."""
import json
import sys
import time

import pyatspi


def application(pid):
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def entries(node, depth, out):
    try:
        states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        out.append({"depth": depth, "role": node.getRoleName(), "name": node.name or "",
                    "description": node.description or "", "states": states, "actions": actions})
        if depth > 1 and "showing" not in states:
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                entries(child, depth + 1, out)
    except Exception as error:  # an object gone while it was read
        out.append({"depth": depth, "error": str(error)})


def main():
    app = application(int(sys.argv[1]))
    if app is None:
        sys.exit("the program is not on the accessibility bus")
    out = []
    entries(app, 0, out)
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main()
