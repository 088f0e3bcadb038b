#!/usr/bin/python3
"""Reads and drives the program's widgets through AT-SPI; prints JSON.

  atspi_probe.py [--pid PID] [--timeout S] tree           the widget tree (web content left out)
  atspi_probe.py [--pid PID] [--timeout S] menubar        [{"name": menu, "items": [...]}, ...]
  atspi_probe.py [--pid PID] [--timeout S] dialogs        [{"title", "texts", "buttons"}, ...]
  atspi_probe.py [--pid PID] [--timeout S] press LABEL    presses a dialog's button LABEL
  atspi_probe.py [--pid PID] [--timeout S] choose M/ITEM  chooses ITEM of the menu bar's menu M

With --timeout, waits until the answer is not empty (or the button exists).
Needs Debian's python3-pyatspi, the session bus of the program and the AT bridge enabled
(no NO_AT_BRIDGE) in the program.
"""
import argparse
import json
import sys
import time

import pyatspi

SKIP_ROLES = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}  # page content is huge
DIALOG_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT}


def apps(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            if pid is None or app.get_process_id() == pid:
                yield app
        except Exception:  # an application that left while we looked
            continue


def walk(node, depth=0, max_depth=30):
    if node is None or depth > max_depth:
        return
    yield node
    try:
        if node.getRole() in SKIP_ROLES:
            return
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1, max_depth)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def tree(node, depth=0):
    entry = {"role": node.getRoleName(), "name": node.name}
    if node.getRole() not in SKIP_ROLES and depth < 30:
        kids = [tree(c, depth + 1) for c in node if c is not None]
        if kids:
            entry["children"] = kids
    return entry


def menubar(pid):
    result = []
    for app in apps(pid):
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_MENU_BAR:
                for menu in node:
                    items = [i.name for i in menu if i is not None and i.getRole() != pyatspi.ROLE_SEPARATOR]
                    result.append({"name": menu.name, "items": items})
    return result


def dialogs(pid):
    result = []
    for app in apps(pid):
        for node in walk(app, max_depth=2):
            if node.getRole() in DIALOG_ROLES and showing(node):
                inner = list(walk(node))
                result.append({
                    "title": node.name,
                    "texts": [n.name for n in inner if n.getRole() == pyatspi.ROLE_LABEL and n.name],
                    "buttons": [n.name for n in inner if n.getRole() == pyatspi.ROLE_PUSH_BUTTON],
                })
    return result


def press(pid, label):
    for app in apps(pid):
        for node in walk(app, max_depth=2):
            if node.getRole() in DIALOG_ROLES and showing(node):
                for n in walk(node):
                    if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == label:
                        n.queryAction().doAction(0)
                        return {"pressed": label}
    return None


def choose(pid, path):
    menu_name, item_name = path.split("/", 1)
    for app in apps(pid):
        for node in walk(app):
            if node.getRole() != pyatspi.ROLE_MENU_BAR:
                continue
            for menu in node:
                for item in (menu if menu is not None and menu.name == menu_name else []):
                    if item is not None and item.name == item_name:
                        item.queryAction().doAction(0)
                        return {"chosen": path}
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pid", type=int)
    p.add_argument("--timeout", type=float, default=0)
    p.add_argument("command", choices=["tree", "menubar", "dialogs", "press", "choose"])
    p.add_argument("label", nargs="?")
    a = p.parse_args()
    run = {
        "tree": lambda: [tree(app) for app in apps(a.pid)],
        "menubar": lambda: menubar(a.pid),
        "dialogs": lambda: dialogs(a.pid),
        "press": lambda: press(a.pid, a.label),
        "choose": lambda: choose(a.pid, a.label),
    }[a.command]
    deadline = time.monotonic() + a.timeout
    while True:
        answer = run()
        if answer or time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    if answer is None:
        missing = "no menu item" if a.command == "choose" else "no showing dialog has a button"
        print(f"{missing} {a.label!r}", file=sys.stderr)
        return 1
    json.dump(answer, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
