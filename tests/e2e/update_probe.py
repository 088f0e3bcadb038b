#!/usr/bin/python3
"""What the update checks need of AT-SPI beyond harness/atspi_probe.py; prints JSON, or
nothing and exit code 1 when there is no answer yet.

  update_probe.py --pid PID page-texts TITLE   the texts of the web page in the window TITLE
  update_probe.py --pid PID page-size TITLE    its width and height in pixels
"""
import argparse
import json
import sys
from pathlib import Path

import pyatspi

sys.path.insert(0, str(Path(__file__).resolve().parent / "harness"))
from atspi_probe import apps, walk  # noqa: E402


def page_nodes(node, depth=0):
    """The nodes of a web document; the harness's walk stops at documents."""
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:  # a node that went away while we looked
        return
    for child in children:
        yield from page_nodes(child, depth + 1)


def own_text(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount).strip()
    except Exception:  # no text interface
        return ""


def update_page(pid, title):
    """The web document shown in the window `title`. The page's nodes belong to WebKit's
    web process, so the documents of every application are looked at; the update page is
    known by its heading."""
    if not any(n.getRole() == pyatspi.ROLE_FRAME and n.name == title for app in apps(pid) for n in walk(app)):
        return None
    for app in apps(None):
        for node in page_nodes(app):
            try:
                if node.getRole() == pyatspi.ROLE_DOCUMENT_WEB and "发现新版本" in page_texts(node):
                    return node
            except Exception:
                continue
    return None


def page_texts(document):
    """Each node's own text, in document order."""
    return [t for t in map(own_text, page_nodes(document)) if t]


def page_size(document):
    extents = document.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return [extents.width, extents.height]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("command", choices=["page-texts", "page-size"])
    p.add_argument("title")
    a = p.parse_args()
    document = update_page(a.pid, a.title)
    answer = document and (page_texts if a.command == "page-texts" else page_size)(document)
    if answer is None:
        return 1
    json.dump(answer, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
