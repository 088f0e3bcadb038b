#!/usr/bin/python3
"""Runs a local page's script rules in WebKit's own engine, with the page's real DOM and styles.

  page_test_runner.py PAGE SCRIPT... CASES

The scripts are added at document start, in this order. The first ones stand in for, or
are, whatever the page needs of the program; CASES defines `window.__pageCases`,
{name: function () -> promise}, each of which throws (or rejects) with a message when the
page breaks a rule. Every case gets a freshly loaded page. Needs an X display (ctest runs
it under xvfb-run).
"""
import json
import sys
import urllib.parse
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

STEP_TIMEOUT_MS = 20000


class Page:
    def __init__(self, page, scripts):
        content = WebKit2.UserContentManager()
        for script in scripts:
            content.add_script(WebKit2.UserScript(
                Path(script).read_text(encoding="utf-8"), WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView.new_with_user_content_manager(content)
        self.window = Gtk.OffscreenWindow()
        self.window.set_default_size(540, 580)
        self.window.add(self.view)
        self.window.show_all()
        self.uri = Path(page).resolve().as_uri()
        self.loop = GLib.MainLoop()
        self.view.connect("load-changed", self._on_load)

    def _on_load(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.loop.quit()

    def _run(self, what):
        expired = []

        def expire():
            expired.append(True)
            self.loop.quit()
            return False

        timer = GLib.timeout_add(STEP_TIMEOUT_MS, expire)
        self.loop.run()
        if expired:
            raise RuntimeError(f"timed out: {what}")
        GLib.source_remove(timer)

    def load(self, query=""):
        self.view.load_uri(self.uri + query)
        self._run("loading the page")

    def call(self, body, **arguments):
        """Runs an async function body in the page, with `arguments` as its named strings;
        its result as a string."""
        result = {}

        def done(view, task):
            try:
                result["value"] = view.call_async_javascript_function_finish(task).to_string()
            except GLib.Error as error:
                result["value"] = f"the case threw: {error.message}"
            self.loop.quit()

        args = GLib.Variant("a{sv}", {k: GLib.Variant("s", v) for k, v in arguments.items()})
        self.view.call_async_javascript_function(body, -1, args, None, None, None, done)
        self._run(body)
        return result["value"]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    page = Page(sys.argv[1], sys.argv[2:])
    page.load()
    names = json.loads(page.call("return JSON.stringify(Object.keys(window.__pageCases))"))
    failures = 0
    for name in names:
        # The page's address carries the case's name, so the stub can shape itself for it.
        page.load("?" + urllib.parse.quote(name))
        outcome = page.call("try { await window.__pageCases[name](); return 'ok'; } "
                            "catch (e) { return String(e && e.message || e); }", name=name)
        print(f"PASS {name}" if outcome == "ok" else f"FAIL {name}: {outcome}", flush=True)
        failures += outcome != "ok"
    print(f"{failures} of {len(names)} cases failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
