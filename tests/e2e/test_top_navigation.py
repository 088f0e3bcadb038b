#!/usr/bin/python3
"""Top-level navigations that must leave the site's page in the main window: a frame of the
maker's main site that moves the top window to the program's local page after a click, a link
to an international host, and a link to an address that WebKit loads but the program's URL
parser cannot read. The two links go to the system's browser instead.

The pages are site/gene.tamsel.example/hostile/top.html and its frame,
site/www.tamsel.example/hostile/top-frame.html; the routes are hostile_stub.py's."""
from harness import cases
from harness.cases import check
from harness.session import MAIN_SITE_HOST, HarnessError, now_ms
from test_hostile import hijacks, hostile_page, wait_results

# Left to right on top.html, 300 px wide each: the frame, then the two links.
FRAME_AT = (150, 150)
LINKS = [((475, 150), "https://xn--ls8h.la/"), ((795, 150), "https://a*b.example/")]


def beats(s, after=0):
    return s.requests(lambda r: r["path"] == "/hostile/beat" and r["t"] > after)


def wait_handed_over(s, url):
    try:
        s.wait_recorded(url)
    except HarnessError as e:
        silent = now_ms() - max(r["t"] for r in beats(s))
        raise AssertionError(f"{e}; the site's page last beat {silent:.0f} ms ago") from None


def top_navigation_leaves_site(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/top.html") as (s, app, main):
        s.wait_beacon("/hostile/top.html")
        s.wait_beacon("/hostile/top-frame.html", host=MAIN_SITE_HOST)
        s.click(main["id"], *FRAME_AT)
        outcome = wait_results(s, "top-assigned", 1)[0]["outcome"]
        check(outcome == {"ok": True}, f"the frame could not move the top window: {outcome}")
        # Each link's address reaches the system's browser once the main window has refused
        # it; by then the frame's navigation, asked for earlier, has been decided too.
        for at, url in LINKS:
            s.click(main["id"], *at)
            wait_handed_over(s, url)
        decided = now_ms()
        # The page that was there beats on: nothing replaced it.
        s._poll(lambda: beats(s, decided), 10, "the page to beat after the navigations")
        docs = {r["query"] for r in beats(s)}
        check(len(docs) == 1, f"the main window's document changed: {docs}")
        expected = [url for _, url in LINKS]
        check(s.recorded_urls() == expected, f"handed to the system: {s.recorded_urls()}, expected {expected}")
        check(not hijacks(s), f"a page ran where it must not: {hijacks(s)}")
        check(app.running(), "the program ended")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (top_navigation_leaves_site,)}))
