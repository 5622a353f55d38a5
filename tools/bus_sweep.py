#!/usr/bin/python3
"""Sums up the bus trees that `scripts/screenshots.sh --bus` saved: per screen, the controls (what the
keyboard or a pointer can act on: objects that take the focus or have an action, and fields), how many of
them have no name, how many have no role of their own (a filler, panel or unknown object that takes the
focus or acts), and how many hold a choice without telling it (a toggle button, switch or tab without a
checkable, checked or selected state; a check box or radio button tells it by its role), each with the first
few examples.

    tools/bus_sweep.py DIR [--examples]"""
import json
import pathlib
import sys

PLAIN = {"filler", "panel", "unknown", "invalid", "redundant object", "layered pane"}
CHOICES = {"check box", "radio button", "toggle button", "switch", "page tab", "check menu item",
           "radio menu item"}
# Roles that are a choice by themselves: one without the checked state reads as not checked. The toolkit's
# bridge sends no checkable state, so an unchecked one carries no state at all and is no fault.
CHECKED_BY_ROLE = {"check box", "radio button", "check menu item", "radio menu item"}
FIELDS = {"text", "password text", "entry", "editbar", "spin button", "combo box"}
IGNORED_ACTIONS = {"SetFocus"}


def controls(tree):
    for entry in tree:
        if "error" in entry or "showing" not in entry["states"] or entry["depth"] < 2:
            continue
        acts = [a for a in entry["actions"] if a not in IGNORED_ACTIONS]
        if "focusable" in entry["states"] or acts or entry["role"] in FIELDS:
            yield entry


def sweep(tree):
    found = {"controls": [], "unnamed": [], "wrong role": [], "missing state": []}
    for entry in controls(tree):
        label = f'{entry["role"]} "{entry["name"]}"'
        found["controls"].append(label)
        if not entry["name"].strip():
            found["unnamed"].append(label)
        if entry["role"] in PLAIN:
            found["wrong role"].append(label)
        if (entry["role"] in CHOICES and entry["role"] not in CHECKED_BY_ROLE
                and not {"checkable", "checked", "selectable", "selected"} & set(entry["states"])):
            found["missing state"].append(label)
    return found


def main():
    folder = pathlib.Path(sys.argv[1])
    examples = "--examples" in sys.argv
    columns = ["controls", "unnamed", "wrong role", "missing state"]
    totals = dict.fromkeys(columns, 0)
    print(f'{"screen":40} ' + " ".join(f"{c:>13}" for c in columns))
    for path in sorted(folder.glob("*.json")):
        found = sweep(json.loads(path.read_text()))
        for c in columns:
            totals[c] += len(found[c])
        print(f"{path.stem:40} " + " ".join(f"{len(found[c]):>13}" for c in columns))
        if examples:
            for c in columns[1:]:
                for label in found[c][:6]:
                    print(f"    {c}: {label}")
    print(f'{"all":40} ' + " ".join(f"{totals[c]:>13}" for c in columns))


if __name__ == "__main__":
    main()
