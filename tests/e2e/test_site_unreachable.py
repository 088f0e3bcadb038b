#!/usr/bin/python3
"""The main window when the service's site cannot be reached: the program's own error page
in place of the web view's text, and its "重试" that loads the site again."""
from harness import cases, session
from harness.cases import check, start_to_main
from harness.session import SERVICE_HOST


def on_card(color):
    """The error page's card is dark green (ui/load-failed.html.in); the site is light."""
    r, g, b = color
    return r < 60 and 30 < g < 110 and b < 100 and g > r


def error_page(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        s.set_reachable(SERVICE_HOST, False)
        app = s.launch()
        _, main = start_to_main(s, app)
        w, h = main["w"], main["h"]
        # Inside the card, left of its centre: the card's own colour, whatever the text.
        spot = (w // 2 - 250, h // 2 + 14)
        s._poll(lambda: on_card(s.pixel(main["id"], *spot)), 30, "the error page's card")
        s.screenshot("error-page", window=main["id"])
        check(not s.requests(lambda r: r["host"] == SERVICE_HOST), "the unreachable site got requests")

        # Reachable again, "重试" (the page's only link) loads the site.
        s.set_reachable(SERVICE_HOST)
        retried = session.now_ms()
        s.key(main["id"], "Tab", "Return")
        s.wait_beacon("/", after=retried)
        s._poll(lambda: not on_card(s.pixel(main["id"], *spot)), 15, "the site to replace the error page")
        s.screenshot("site-after-retry", window=main["id"])
        check(app.running(), "the program ended")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (error_page,)}))
