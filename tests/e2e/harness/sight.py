"""What the screen showed of the program over a run, and the checks that tell whether a world
showed something wrong: a black splash, a window of the program seen empty, the main window in
front of the splash, and nothing of the program on the screen between one window and the next.

The samples come from Session.watch_sight: each is {"t", "prev", "end", "windows"}, taken when
anything changed, with the mapped windows bottom to top and the screen's colours at their
points. What a sample shows lasted at least from its "end" (the last of its reads) to the
"prev" of the sample after it (the last tick that still saw it), or to the watch's end: every
duration here is that lower bound, so a check fails only on what the screen really showed for
that long. The price: an empty window or a gap shorter than the allowance plus two sampling
intervals can pass unseen. On X a tick takes a few ms; on Wayland a sample takes about 30 ms
on an idle machine and 100-250 ms while the program starts on a busy one (worlds.py).
"""
from .worlds import BACKDROP, FRAME_MS, on_screen, points_for, spec_for

# Nothing of the program on the screen, or a window shown in the wrong order, for longer than
# this fails: two frames at 60 Hz, what a user does not see as a blink.
ALLOWANCE_MS = 2 * FRAME_MS


def near(colour, expected, tolerance=16):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def black(colour):
    return max(colour) <= 8


def backdrop(colour):
    return near(colour, BACKDROP, 24)


def _contains(w, x, y):
    return w["fx"] <= x < w["fx"] + w["fw"] and w["fy"] <= y < w["fy"] + w["fh"]


def _overlap(a, b):
    return (a["fx"] < b["fx"] + b["fw"] and b["fx"] < a["fx"] + a["fw"] and
            a["fy"] < b["fy"] + b["fh"] and b["fy"] < a["fy"] + a["fh"])


class Sight:
    def __init__(self, samples, world, specs, stopped):
        """stopped: when the watch ended, which the last sample's state lasted to."""
        self.samples, self.world, self.specs, self.stopped = samples, world, specs, stopped

    def __len__(self):
        return len(self.samples)

    # ---- one sample -------------------------------------------------------------------------

    def visible(self, sample):
        return [w for w in sample["windows"] if self.world.visible(w)]

    def window(self, sample, wid):
        """The window wid in the sample when it is in sight there, else None."""
        return next((w for w in self.visible(sample) if w["id"] == wid), None)

    def seen(self, sample, wid, content=True):
        """The colours the screen shows at wid's content points (content=False: at all its points
        and its title bar) where no window in sight above covers them."""
        shown = self.visible(sample)
        for i, w in enumerate(shown):
            if w["id"] != wid:
                continue
            above = shown[i + 1:]
            count = len(spec_for(self.specs, w)[0]) if content else None
            points = list(zip(points_for(self.specs, w), w.get("colours", [])))[:count]
            if not content and w.get("decor"):
                points.append(((w["fx"] + w["fw"] // 2, w["fy"] + 1), w["decor"]))
            return [c for (x, y), c in points if not any(_contains(a, x, y) for a in above)]
        return []

    def shows(self, sample, wid, expected=lambda c: not backdrop(c)):
        return any(expected(c) for c in self.seen(sample, wid))

    def present(self, sample, wid):
        """Whether anything of wid is on the screen: a window in sight that a window manager
        frames, or one with something other than the backdrop at one of its points or its title
        bar (a transparent window shows nothing)."""
        w = self.window(sample, wid)
        if w is None:
            return False
        framed = self.world.manager and w["frame"] != w["id"]
        return framed or any(not backdrop(c) for c in self.seen(sample, wid, content=False))

    # ---- over time --------------------------------------------------------------------------

    def lasted(self, i, j):
        """How long the state of samples i..j (inclusive) lasted at least."""
        last = self.samples[j + 1]["prev"] if j + 1 < len(self.samples) else self.stopped
        return max(0.0, last - self.samples[i]["end"])

    def runs(self, pred, start=0, stop=None):
        """(i, j) for each longest run of samples i..j within [start, stop) where pred holds."""
        stop = len(self.samples) if stop is None else stop
        out, begin = [], None
        for k in range(start, stop):
            if pred(self.samples[k]):
                begin = k if begin is None else begin
            elif begin is not None:
                out.append((begin, k - 1))
                begin = None
        if begin is not None:
            out.append((begin, stop - 1))
        return out

    def first(self, pred, start=0):
        return next((k for k in range(start, len(self.samples)) if pred(self.samples[k])), None)

    def describe(self, k):
        s = self.samples[k]
        parts = [f"{w['id']}@{w['fx']},{w['fy']} {w['w']}x{w['h']} op={w.get('opacity')} {w.get('colours')}"
                 + (f" decor={w['decor']}" if w.get("decor") else "") for w in s["windows"]]
        return f"t={s['t']:.0f}: " + "; ".join(parts)

    # ---- the checks: each gives a list of faults, empty when the world showed nothing wrong ----

    def never_black(self, wid, what):
        dark = [k for k, s in enumerate(self.samples) if any(black(c) for c in self.seen(s, wid))]
        return [f"{what} showed black ({len(dark)} samples), first {self.describe(dark[0])}"] if dark else []

    def never_empty(self, wid, what, expected, name):
        """Wherever anything of wid is on the screen (present), its content points show `expected`
        (its page drawn), beyond the allowance: never anything else for longer, such as the
        toolkit's grey, a white view, the page's placeholders, or the backdrop through a window
        that has drawn nothing there (a hole in the frame a window manager drew). The allowance
        also covers a compositor that draws a window a frame after it came into sight."""
        def empty(s):
            return self.present(s, wid) and any(not expected(c) for c in self.seen(s, wid))
        runs = self.runs(empty)
        long = [(i, j) for i, j in runs if self.lasted(i, j) > ALLOWANCE_MS]
        if not long:
            return []
        i, j = long[0]
        return [f"{what} was seen without {name} for at least {self.lasted(i, j):.0f} ms (allowed "
                f"{ALLOWANCE_MS:.0f}; {len(long)} time(s) in all), from {self.describe(i)}"]

    def first_shown(self, wid, expected):
        """The index of the first sample where wid shows `expected`; None when it never did."""
        return self.first(lambda s: self.shows(s, wid, expected))

    def not_in_front(self, back, front, what, expected):
        """`front` is never seen in front of `back`, beyond the allowance: above it where they
        overlap while some of `back` still shows beside it, or above it without its page
        (`expected`). A window that shows its page over the whole of the splash hides it as the
        splash's closing would: the user sees one window give way to the next."""
        def in_front(s):
            shown = [w["id"] for w in self.visible(s)]
            if back not in shown or front not in shown or shown.index(front) < shown.index(back):
                return False
            if not self.present(s, front) or not _overlap(self.window(s, back), self.window(s, front)):
                return False
            return bool(self.seen(s, back)) or not self.shows(s, front, expected)
        long = [(i, j) for i, j in self.runs(in_front) if self.lasted(i, j) > ALLOWANCE_MS]
        return [f"{what}: {self.lasted(i, j):.0f} ms from {self.describe(i)}" for i, j in long]

    def program_shows(self, s, pid):
        return any(w["pid"] == pid and self.present(s, w["id"]) for w in self.visible(s))

    def gap(self, pid, before, after, expected, what):
        """From the last sample where `before` shows itself to the first where `after` shows
        `expected`, nothing of the program is on the screen for no longer than the allowance."""
        first_after = self.first_shown(after, expected)
        if first_after is None:
            return [f"{what}: never seen showing its page"]
        last_before = max((k for k in range(first_after) if self.present(self.samples[k], before)), default=None)
        if last_before is None:
            return []
        nothing = self.runs(lambda s: not self.program_shows(s, pid), last_before + 1, first_after)
        long = [(i, j) for i, j in nothing if self.lasted(i, j) > ALLOWANCE_MS]
        return [f"{what}: nothing of the program on the screen for {self.lasted(i, j):.0f} ms "
                f"(allowed {ALLOWANCE_MS:.0f}), from {self.describe(i)}" for i, j in long]


__all__ = ["Sight", "ALLOWANCE_MS", "near", "black", "backdrop", "on_screen"]
