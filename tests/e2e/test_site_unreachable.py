#!/usr/bin/python3
"""The main window when the service's site cannot be reached: the program's own error page
in place of the web view's text, its "重试" that loads the site again, and 刷新, 返回 and 前进
on it, which act as on the page it stands for, in WebKit's default mode as with compositing off."""
import time

from harness import cases, session
from harness.cases import check, start_to_main
from harness.session import SERVICE_HOST, TILES, now_ms


def on_card(color):
    """The error page's card is dark green (ui/load-failed.html.in); the site is light."""
    r, g, b = color
    return r < 60 and 30 < g < 110 and b < 100 and g > r


# Inside the card, left of the window's centre: the card's own colour, whatever the text.
CARD_SPOT = (0.5, -250, 0.5, 14)
ERROR_PAGE = ("the main window", "the error page", on_card)
# How long the screen is watched once the main window is in sight and the splash gone.
WATCH_AFTER_S = 1.0


def error_page(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        s.set_reachable(SERVICE_HOST, False)
        # The main window follows the splash with the error page drawn, as it would with the site.
        watch = s.watch_sight(cases.startup_specs(main_points=[CARD_SPOT]))
        app = s.launch()
        splash, main = start_to_main(s, app)
        time.sleep(WATCH_AFTER_S)
        cases.check_startup(watch(), app, splash, main, ERROR_PAGE)
        w, h = main["w"], main["h"]
        spot = (int(CARD_SPOT[0] * w + CARD_SPOT[1]), int(CARD_SPOT[2] * h + CARD_SPOT[3]))
        s._poll(lambda: on_card(s.pixel(main["id"], *spot)), 30, "the error page's card")
        s.screenshot("error-page", window=main["id"])
        check(not s.requests(lambda r: r["host"] == SERVICE_HOST), "the unreachable site got requests")
        if s.wayland:
            return  # no clicks or keys there (Session.click, Session.key)

        # Reachable again, "重试" (the page's only link) loads the site.
        s.set_reachable(SERVICE_HOST)
        retried = now_ms()
        # A click on the card first puts the keyboard in the page, wherever the toolkit's focus was
        # left; from there Tab reaches the link after it.
        s.click(main["id"], *spot)
        s.key(main["id"], "Tab", "Return")
        s.wait_beacon("/", after=retried)
        s._poll(lambda: not on_card(s.pixel(main["id"], *spot)), 15, "the site to replace the error page")
        s.screenshot("site-after-retry", window=main["id"])
        check(app.running(), "the program ended")


# Where the window shows what: the site's pages have a tile at TILES["home"] (index.html's first
# tile is there too); the error page has its light background there and its card at the centre.
TILE = (0x2f, 0x6f, 0x5e)
ERROR_PAGE_BACKGROUND = (0xee, 0xf2, 0xf0)


def near(color, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


class Shows:
    def __init__(self, s, main):
        self.s, self.id = s, main["id"]
        self.card = (main["w"] // 2 - 250, main["h"] // 2 + 14)

    def now(self):
        corner = self.s.pixel(self.id, *TILES["home"])
        if near(corner, TILE):
            return "site"
        if near(corner, ERROR_PAGE_BACKGROUND) and on_card(self.s.pixel(self.id, *self.card)):
            return "error page"
        return f"neither: {corner} at {TILES['home']}"

    def wait(self, what, step):
        seen = []
        try:
            self.s._poll(lambda: seen.append(self.now()) or seen[-1] == what, 60, f"{what} after {step}")
        except AssertionError as e:
            self.s.screenshot(f"not-{what.replace(' ', '-')}", window=self.id)
            raise AssertionError(f"{e}; the window showed {seen[-1]}") from None


def site_asked(s, path):
    return s.requests(lambda r: r["host"] == SERVICE_HOST and r["path"] == path)


def error_page_history(velkor, artifacts, session_type=session.Session):
    with session_type(velkor, artifacts) as s:
        # The site closes every connection without an answer: the window shows the error page.
        s.set_answering(SERVICE_HOST, False)
        app = s.launch()
        _, main = start_to_main(s, app)
        shows = Shows(s, main)
        shows.wait("error page", "the site's first load")
        # Each load asks the site once: nothing asks again on its own while the site is down.
        check(len(site_asked(s, "/")) == 1, f"the site's root was asked {len(site_asked(s, '/'))} times")

        # 刷新 on it asks the site again, and shows the error page again while the site is down...
        down = now_ms()
        s.key(main["id"], "F5")
        s.wait_request(lambda r: r["host"] == SERVICE_HOST and r["path"] == "/", 20, "刷新's request", down)
        shows.wait("error page", "刷新 while the site is down")
        check(len(site_asked(s, "/")) == 2, f"the site's root was asked {len(site_asked(s, '/'))} times")
        # ...and the site once it answers.
        s.set_answering(SERVICE_HOST)
        back_up = now_ms()
        s.key(main["id"], "F5")
        s.wait_beacon("/", after=back_up)
        shows.wait("site", "刷新 once the site answers")
        s.screenshot("site-after-reload", window=main["id"])

        # History through an error page: the site's second page, then its first page fails.
        s.click_tile(main["id"], "same-host")
        s.wait_beacon("/second.html", after=back_up)
        s.set_answering(SERVICE_HOST, False)
        s.click_tile(main["id"], "home")
        shows.wait("error page", "a link while the site is down")
        s.set_answering(SERVICE_HOST)
        # 返回 shows the second page (from the cache, or asked again); 前进 the entry the error
        # page stood for, which the site now answers.
        s.key(main["id"], "alt+Left")
        shows.wait("site", "返回 from the error page")
        forward = now_ms()
        s.key(main["id"], "alt+Right")
        s.wait_beacon("/", after=forward)
        shows.wait("site", "前进 to the failed entry")
        check(app.running(), "the program ended")


class DefaultModeSession(session.Session):
    """The program in WebKit's default (compositing) mode, as users run it."""

    def env(self, atspi=None):
        env = super().env(atspi)
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        return env


def error_page_history_default_mode(velkor, artifacts):
    error_page_history(velkor, artifacts, DefaultModeSession)


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        error_page, error_page_history, error_page_history_default_mode)}))
