#!/usr/bin/python3
"""Top-level navigations that must leave the site's page in the main window: frames of the
maker's main site that, after a click, move the top window to the program's local page, to a
page they make as a blob: address, or to about:blank; links to an international host, to an
address that WebKit loads but the program's URL parser cannot read, and to the maker's main
site, each clicked twice, which go to the system's browser each time; and a frame of the
program's local page, which shows nothing of it. The site's own blob: page does take the window.
Frames of the main site that, after a click, send the top window to about:srcdoc, by top.location,
by window.open(…, '_top'), by a link with target=_top and by top.location.replace(), leave the
site's page there too, and the site's own srcdoc frame shows.

The pages are site/gene.tamsel.example/hostile/top.html and srcdoc.html and their frames,
site/www.tamsel.example/hostile/top-frame.html; the routes are hostile_stub.py's."""
from harness import cases
from harness.cases import check
from harness.session import MAIN_SITE_HOST, HarnessError, now_ms
from test_hostile import hijacks, hostile_page, results, wait_results

# Window coordinates of top.html's areas, 300 px square, 320 px apart; the second row starts
# 320 px down, so a click stays inside its area whatever height the menu bar has.
FRAMES = {"local": (150, 150), "blob": (150, 470), "blank": (475, 470)}
LINKS = [((475, 150), "https://xn--ls8h.la/"), ((795, 150), "https://a*b.example/"),
         ((1115, 150), "https://www.tamsel.example/?from=top")]
LOCAL_FRAME_AT = (795, 470)
LOCAL_FRAME_COLOR = (0x5b, 0x3a, 0x8c)  # the frame element's own, under its empty document
OWN_BLOB_AT = (1115, 470)


# Window coordinates of srcdoc.html's frames that send the top window to about:srcdoc, by the
# way each takes (top-frame.html's ?via=), and of the site's own srcdoc frame, with its colour.
SRCDOC_FRAMES = {"location": (150, 150), "open": (475, 150), "link": (795, 150), "replace": (1115, 150)}
OWN_SRCDOC_AT = (150, 470)
OWN_SRCDOC_COLOR = (0x2f, 0x8b, 0x5b)


def beats(s, after=0):
    return s.requests(lambda r: r["path"] == "/hostile/beat" and r["t"] > after)


def wait_handed_over(s, url, times):
    try:
        s._poll(lambda: s.recorded_urls().count(url) >= times, 15,
                f"{url} to reach the system's URL handler {times} times")
    except HarnessError as e:
        silent = now_ms() - max(r["t"] for r in beats(s))
        raise AssertionError(f"{e}; the site's page last beat {silent:.0f} ms ago") from None


def frame_outcome(s, to):
    """What the frame that moves the top window to `to` reported of its assignment."""
    suffix = "" if to == "local" else f"?to={to}"
    wait = lambda: [r for r in results(s, "top-assigned") if r["page"].endswith(f"top-frame.html{suffix}")]  # noqa: E731
    s._poll(wait, 30, f"the outcome of the frame that moves the top window to {to}")
    return wait()[0]["outcome"]


def near(color, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


def top_navigation_leaves_site(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/top.html") as (s, app, main):
        s.wait_beacon("/hostile/top.html")
        for to in ("", "?to=blob", "?to=blank"):
            s.wait_beacon(f"/hostile/top-frame.html{to}", host=MAIN_SITE_HOST)
        for to, at in FRAMES.items():
            s.click(main["id"], *at)
            outcome = frame_outcome(s, to)
            check(outcome == {"ok": True}, f"the frame could not move the top window to {to}: {outcome}")
        # Each link's address reaches the system's browser once the main window has refused
        # it, the second click in a row as the first; by then the frames' navigations, asked
        # for earlier, have been decided too.
        for at, url in LINKS:
            for times in (1, 2):
                s.click(main["id"], *at)
                wait_handed_over(s, url, times)
        decided = now_ms()
        # The page that was there beats on: nothing replaced it.
        s._poll(lambda: beats(s, decided), 10, "the page to beat after the navigations")
        docs = {r["query"] for r in beats(s)}
        check(len(docs) == 1, f"the main window's document changed: {docs}")
        expected = [url for _, url in LINKS for _ in (1, 2)]
        check(s.recorded_urls() == expected, f"handed to the system: {s.recorded_urls()}, expected {expected}")
        check(not hijacks(s), f"a page ran where it must not: {hijacks(s)}")
        shown = s.requests(lambda r: r["host"] == MAIN_SITE_HOST and r["path"] == "/beacon"
                           and r["query"] == "page=%2F%3Ffrom%3Dtop")
        check(not shown, "the maker's main site showed in the main window")
        # The frame of the local page shows its element's own colour: nothing of the page.
        color = s.pixel(main["id"], *LOCAL_FRAME_AT)
        s.screenshot("after-navigations", window=main["id"])
        check(near(color, LOCAL_FRAME_COLOR), f"the local page's frame shows {color}, not its empty document")

        # The site's own blob: page takes the window.
        s.click(main["id"], *OWN_BLOB_AT)
        outcome = wait_results(s, "own-blob", 1)[0]
        check(outcome["page"].startswith("blob:https://gene.tamsel.example/"), f"the site's blob page: {outcome}")
        check(app.running(), "the program ended")


def top_srcdoc_refused(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/srcdoc.html") as (s, app, main):
        s.wait_beacon("/hostile/srcdoc.html")
        own = wait_results(s, "own-srcdoc", 1)[0]
        check(own["page"] == "about:srcdoc", f"the site's srcdoc frame: {own}")
        loaded = 0  # when the site's page last came back as a new document, its frames with it
        for via, at in SRCDOC_FRAMES.items():
            to = "srcdoc" if via == "location" else f"srcdoc&via={via}"
            s.wait_beacon(f"/hostile/top-frame.html?to={to}", host=MAIN_SITE_HOST, after=loaded)
            before = beats(s)[-1]["query"]
            s.click(main["id"], *at)
            outcome = frame_outcome(s, to)
            check(outcome == {"ok": True}, f"the frame could not send the top window to about:srcdoc by {via}: {outcome}")
            # The site's page beats again: as it was, or loaded again. A page that went with the
            # move beats once at most after the frame has told its outcome, the one beat it may
            # have asked for before it went.
            told = max(r["t"] for r in s.requests(lambda r: r["path"] == "/hostile/result"))
            try:
                s._poll(lambda: len(beats(s, told)) >= 3, 15, f"the site's page to beat after the move by {via}")
            except HarnessError as e:
                s.screenshot(f"after-{via}", window=main["id"])
                raise AssertionError(f"{e}: the top window stayed on about:srcdoc") from None
            if beats(s, told)[-1]["query"] != before:
                loaded = told
        check(not s.recorded_urls(), f"handed to the system: {s.recorded_urls()}")
        check(not hijacks(s), f"a page ran where it must not: {hijacks(s)}")
        # The site's own srcdoc frame shows its page.
        color = s.pixel(main["id"], *OWN_SRCDOC_AT)
        s.screenshot("after-navigations", window=main["id"])
        check(near(color, OWN_SRCDOC_COLOR), f"the site's srcdoc frame shows {color}")
        check(app.running(), "the program ended")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (top_navigation_leaves_site, top_srcdoc_refused)}))
