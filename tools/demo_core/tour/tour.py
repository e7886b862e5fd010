#!/usr/bin/python3
"""The demo's road, walked by itself: a scripted tour of norvale-shell on the demo core.

Starts norvale-shell on a running demo core (server.py started with
--with-script tour/observer.js, so the pages tell the core what they show),
then drives it as a person would with xdotool: pointer movement, typing, a
bridge button, export through the save panel, "Open recording…" through the
open panel and the replay to its end, then a recording the replay page must
refuse and one with a half-hour idle stretch. After each step it saves a
screenshot and prints one verdict line; it exits 0 only if every step passed.

Needs an X display (DISPLAY) with a window manager, a session bus, xdotool,
and Debian's python3-gi with GTK 3's typelib (screenshots, clipboard).
"""
import argparse
import json
import math
import os
import signal
import subprocess
import sys
import time
import urllib.request

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gtk  # noqa: E402

TYPED = "Typed by the tour"
IDLE_MS = 30 * 60 * 1000
MEMORY_LIMIT = 1.5  # web process after the pointer movement, against after load
ANSWER_LIMIT_S = 1.0  # a bridge call after the pointer movement


class StepFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def megabytes(kilobytes):
    return f"{kilobytes / 1024:.0f} MB"


class Core:
    """What the pages reported to the demo core, newest snapshot per view."""

    def __init__(self, url):
        self.url = url
        self.count = 0
        self.latest = {}
        self.seen = []  # every snapshot, in arrival order

    def poll(self, wait=0.2):
        query = f"/reports?since={self.count}&count={self.count + 1}&wait={wait}"
        with urllib.request.urlopen(self.url + query, timeout=wait + 10) as answer:
            lines = answer.read().decode().splitlines()
        for line in lines:
            self.count += 1
            report = json.loads(line)
            if report.get("event") == "page":
                self.latest[report["view"]] = report
                self.seen.append(report)

    def wait(self, view, condition, timeout, what):
        """The first snapshot of `view` that meets `condition`, or StepFailed naming `what`."""
        deadline = time.monotonic() + timeout
        while True:
            page = self.latest.get(view)
            if page is not None and condition(page):
                return page
            left = deadline - time.monotonic()
            if left <= 0:
                shown = json.dumps(page["texts"], ensure_ascii=False) if page else "nothing reported"
                raise StepFailed(f"{what} within {timeout:g} s (the {view} page showed {shown})")
            self.poll(min(0.2, left))


class Screen:
    """The X display: windows, pointer, keyboard (xdotool), screenshots and the clipboard (GDK)."""

    def __init__(self, out):
        self.out = out
        if not Gtk.init_check(sys.argv)[0]:
            raise SystemExit(f"tour: cannot open the display {os.environ.get('DISPLAY')!r}")
        self.shots = 0

    @staticmethod
    def xdotool(*args):
        done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    def window(self, title, visible=True):
        argv = ["xdotool", "search", *(["--onlyvisible"] if visible else []), "--name", f"^{title}$"]
        # xdotool gives up with BadWindow, and the status of "nothing found",
        # when a window closes while it reads the tree: ask again then.
        for _ in range(50):
            done = subprocess.run(argv, capture_output=True, text=True)
            if "X Error" not in done.stderr:
                break
            time.sleep(0.02)
        found = done.stdout.split()
        return found[0] if done.returncode == 0 and found else ""

    def wait_window(self, title, timeout, gone=False):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if bool(self.window(title)) != gone:
                return self.window(title)
            time.sleep(0.05)
        return None

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines())
        check("WIDTH" in values, f"the window {window} is gone")
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, page, control):
        """Clicks a control of `page`, which the observer placed in the viewport."""
        check(control in page["controls"], f'the page shows no control "{control}"')
        x, y = page["controls"][control]
        width, height = self.geometry(window)
        view_width, view_height, scale = page["viewport"]
        # The menu bar sits above the page; nothing else frames it.
        top = height - round(view_height * scale)
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("mousemove", "--window", window, round(x * scale), top + round(y * scale), "click", "1")

    def move_around(self, window, seconds):
        """Moves the pointer over the page in loops for `seconds`; answers the number of moves."""
        width, height = self.geometry(window)
        started = time.monotonic()
        moves = 0
        while (elapsed := time.monotonic() - started) < seconds:
            steps = []
            for i in range(25):
                t = elapsed + i * 0.04
                x = width / 2 + width * 0.4 * math.sin(t * 3.7)
                y = height / 2 + height * 0.35 * math.sin(t * 5.3)
                steps += ["mousemove", "--window", window, round(x), round(y), "sleep", "0.04"]
            self.xdotool(*steps)
            moves += 25
        return moves

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def answer_panel(self, title, path, shot_name):
        """Types `path` into the file panel `title` and confirms it; a screenshot shows the panel filled in."""
        panel = self.wait_window(title, 30)
        check(panel, f'no "{title}" panel came up')
        time.sleep(0.3)
        shot = None
        # The panel's completing entry may take the first Return for itself,
        # and under load it can swallow keys: press Return again, then type
        # the path anew, while the panel stays up.
        for retype in (True, False, True, False):
            self.xdotool("windowactivate", "--sync", panel)
            if retype:
                # The open panel opens its location entry at the first "/"
                # typed and can lose the next key meanwhile: open it first.
                self.xdotool("key", "--clearmodifiers", "ctrl+l")
                time.sleep(0.3)
                self.xdotool("key", "--clearmodifiers", "ctrl+a")
                self.xdotool("type", "--delay", "20", path)
                time.sleep(0.3)
            if shot is None:
                shot = self.screenshot(shot_name)
            self.xdotool("key", "--clearmodifiers", "Return")
            if self.wait_window(title, 3, gone=True) is not None:
                return shot
        raise StepFailed(f'the "{title}" panel did not take {path}')

    def raise_window(self, title):
        window = self.window(title)
        if window:
            self.xdotool("windowactivate", "--sync", window)
        return window

    def screenshot(self, name):
        """Saves the whole screen as NN-name.png and answers its path."""
        self.shots += 1
        root = Gdk.get_default_root_window()
        # The web view paints a while after the page changed (seconds, on a
        # busy machine): wait until the screen holds still, for a while at most.
        # A blinking text cursor does not count as a change.
        image, sketch, still_since = None, None, time.monotonic()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            while Gtk.events_pending():
                Gtk.main_iteration()
            image = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
            previous, sketch = sketch, image.scale_simple(image.get_width() // 8, image.get_height() // 8,
                                                          GdkPixbuf.InterpType.BILINEAR).get_pixels()
            if previous is None or sum(abs(a - b) > 16 for a, b in zip(previous, sketch)) > 24:
                still_since = time.monotonic()
            elif time.monotonic() - still_since >= 1.2:
                break
            time.sleep(0.3)
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        image.savev(path, "png", [], [])
        return path

    @staticmethod
    def clipboard_text():
        return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()


def descendants(ancestor):
    """Ids and names of the processes below `ancestor`."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])

    def below(pid):
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == ancestor:
                return True
        return False

    return {pid: name for pid, name in names.items() if below(pid)}


def web_process_rss(shell_pid):
    """Resident memory of the shell's web processes in kB."""
    total = 0
    for pid, name in descendants(shell_pid).items():
        if name.startswith("WebKitWebProces"):
            try:
                with open(f"/proc/{pid}/status") as f:
                    total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
            except (OSError, StopIteration):
                pass
    return total


def log_count(page, text):
    return sum(1 for line in page["log"] if line == text)


class Tour:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        os.makedirs(self.out, exist_ok=True)
        for name in os.listdir(self.out):
            if name.endswith((".png", ".json")):
                os.remove(os.path.join(self.out, name))
        self.core = Core(args.core_url.rstrip("/"))
        self.core.poll(0)  # what earlier visitors reported is not this tour's
        self.screen = Screen(self.out)
        self.shell = None
        self.main = ""
        self.baseline = 0
        self.recording = []
        self.recording_path = os.path.join(self.out, "recording.json")

    def start_shell(self):
        env = dict(os.environ, NORVALE_CORE_URL=self.core.url)
        env.pop("NORVALE_LAUNCHED_BY_TRAY", None)
        self.shell_log = open(os.path.join(self.out, "shell.log"), "w")
        self.shell = subprocess.Popen([self.args.shell], env=env, stdout=self.shell_log, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL)

    def stop_shell(self):
        if self.shell is None:
            return
        children = descendants(self.shell.pid)
        if self.shell.poll() is None:
            self.shell.terminate()
            try:
                self.shell.wait(10)
            except subprocess.TimeoutExpired:
                self.shell.kill()
                self.shell.wait()
        # The web and network processes end once the shell is gone; wait for
        # them, so that nothing outlives the tour.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in children):
            time.sleep(0.1)
        for pid in children:
            if os.path.exists(f"/proc/{pid}"):
                os.kill(pid, signal.SIGKILL)
        self.shell_log.close()

    def main_page(self, condition=lambda page: True, timeout=10, what="the main page did not answer"):
        return self.core.wait("main", condition, timeout, what)

    def replay_page(self, condition, timeout, what):
        return self.core.wait("replay", condition, timeout, what)

    def click_main(self, control):
        self.screen.click(self.main, self.main_page(), control)

    # The steps: each answers its verdict and the screenshots it took.

    def step_load(self):
        self.start_shell()
        started = time.monotonic()
        self.main = self.screen.wait_window("Norvale", 60)
        check(self.main, 'no window "Norvale" came up')
        window_after = time.monotonic() - started
        page = self.main_page(lambda p: (p["texts"]["bridge-state"] or "").startswith("core ") and
                              (p["texts"]["recording-state"] or "").startswith("Recording this page"),
                              60, "the main page did not come up recording")
        page_after = time.monotonic() - started
        shown = page["texts"]["bridge-state"].split()[1]
        check(shown == self.core.url, f"the shell's bridge names the core {shown}, not {self.core.url}")
        time.sleep(1)
        self.baseline = web_process_rss(self.shell.pid)
        check(self.baseline > 0, "found no web process of the shell")
        page = self.main_page()
        return (f"the main window came up {window_after:.1f} s after the shell started and showed the demo page of "
                f'{self.core.url} after {page_after:.1f} s ({page["texts"]["recording-state"]}); '
                f"web process {megabytes(self.baseline)}"), [self.screen.screenshot("load")]

    def step_pointer(self):
        before = self.main_page()["texts"]["recording-state"]
        moves = self.screen.move_around(self.main, self.args.seconds)
        rss = web_process_rss(self.shell.pid)
        answer = 'app:getVersion → "1.4.0"'
        seen = log_count(self.main_page(), answer)
        self.click_main("app:getVersion")
        clicked = time.monotonic()
        problems = []
        try:
            page = self.main_page(lambda p: log_count(p, answer) > seen, ANSWER_LIMIT_S,
                                  f'after {self.args.seconds:g} s of pointer movement, "Version" did not answer')
        except StepFailed as error:
            problems.append(str(error))
        answered = time.monotonic() - clicked
        limit = self.baseline * MEMORY_LIMIT
        if rss > limit:
            problems.append(f"the web process grew from {megabytes(self.baseline)} to {megabytes(rss)} "
                            f"in {self.args.seconds:g} s of pointer movement (limit {megabytes(limit)})")
        check(not problems, "; ".join(problems))
        after = page["texts"]["recording-state"]
        check(after != before, f"the recording did not grow while the pointer moved ({after})")
        return (f"{moves} pointer moves in {self.args.seconds:g} s ({before} → {after}); "
                f'"Version" answered in {answered * 1000:.0f} ms; '
                f"web process {megabytes(self.baseline)} → {megabytes(rss)} (limit {megabytes(limit)})"), \
            [self.screen.screenshot("pointer")]

    def step_typing(self):
        self.click_main("note")
        self.screen.type(TYPED)
        self.main_page(lambda p: p["note"] == TYPED, 10, f'the field did not come to hold "{TYPED}"')
        return f'typed "{TYPED}" into "Type something to record"', [self.screen.screenshot("typing")]

    def step_bridge(self):
        answer = "app:writeClipboardText → true"
        seen = log_count(self.main_page(), answer)
        self.click_main("copy")
        self.main_page(lambda p: log_count(p, answer) > seen, 10, '"Copy to clipboard" did not answer true')
        text = self.screen.clipboard_text()
        check(text == "Copied from Norvale", f"the clipboard holds {text!r}")
        return '"Copy to clipboard" answered true and the clipboard holds "Copied from Norvale"', \
            [self.screen.screenshot("bridge")]

    def step_export(self):
        self.click_main("export-recording")
        panel = self.screen.answer_panel("Save File", self.recording_path, "save-panel")
        page = self.main_page(lambda p: p["log"] and p["log"][0].startswith("export"), 30,
                              "the export did not answer")
        line = page["log"][0]
        check(line.endswith(f" to {self.recording_path}"), f'the export said "{line}"')
        with open(self.recording_path) as f:
            self.recording = json.load(f)
        count = int(line.split()[1])
        check(isinstance(self.recording, list) and len(self.recording) == count,
              f"{self.recording_path} does not hold the {count} events the page exported")
        types = [e["type"] for e in self.recording]
        check(4 in types and 2 in types[types.index(4):], "the recording holds no page description and snapshot")
        return f'"Export recording…" saved {count} events to {self.recording_path} through the save panel', \
            [panel, self.screen.screenshot("export")]

    def open_recording(self, path, shot_name):
        """"Open recording…" with `path`; answers the panel's screenshot once the shell took the file."""
        self.screen.raise_window("Norvale")
        seen = sum(1 for line in self.main_page()["log"] if line.startswith("app:openLocalRecordingFile"))
        self.click_main("open-recording")
        panel = self.screen.answer_panel("Open local recording", path, shot_name)
        page = self.main_page(lambda p: sum(1 for line in p["log"] if line.startswith("app:openLocalRecordingFile"))
                              > seen, 30, "the open panel's answer did not come")
        line = page["log"][0]
        check('"ok":true' in line, f'"Open recording…" answered {line}')
        check(self.screen.wait_window("Norvale Replay", 30), 'no window "Norvale Replay" came up')
        return panel, line.split("→ ", 1)[1]

    def step_open(self):
        panel, answer = self.open_recording(self.recording_path, "open-panel")
        key = json.loads(answer)["importKey"]
        self.replay_page(lambda p: key in p["hash"] and p["progress"] is not None, 30,
                         "the replay window did not start replaying")
        return f'"Open recording…" read {self.recording_path}; the replay window plays it ({key})', \
            [panel, self.screen.screenshot("open")]

    def step_replay(self):
        total = (self.recording[-1]["timestamp"] - self.recording[0]["timestamp"]) / 1000
        done = f"Replayed {len(self.recording)} events"
        page = self.replay_page(lambda p: p["progress"] and p["progress"][0] >= 0.4 * p["progress"][1], total + 60,
                                "the replay did not get far")
        shots = [self.screen.screenshot("replay-playing")]
        page = self.replay_page(lambda p: (p["texts"]["replay-state"] or "").startswith(done), total + 60,
                                f'the replay did not end with "{done}"')
        check(page["replayed"] and page["replayed"]["note"] == TYPED,
              f'the replay does not show "{TYPED}" in the field ({page["replayed"]})')
        check(page["progress"][0] == page["progress"][1], f"the progress bar stopped at {page['progress']}")
        shots.append(self.screen.screenshot("replay-end"))
        return f'{page["texts"]["replay-state"]} to the end ({page["texts"]["replay-time"]}); ' \
               f'the replayed field holds "{TYPED}"', shots

    def step_refused(self):
        # What the page must say, for recordings rrweb cannot replay.
        cases = [("one-event", self.recording[:1], "it holds 1 event, and a replay needs at least 2"),
                 ("no-snapshot", [e for e in self.recording if e["type"] != 2],
                  "it has no full snapshot of the page")]
        shots = []
        said = []
        for name, events, reason in cases:
            path = os.path.join(self.out, name + ".json")
            with open(path, "w") as f:
                json.dump(events, f)
            panel, answer = self.open_recording(path, name + "-panel")
            key = json.loads(answer)["importKey"]
            page = self.replay_page(lambda p: key in p["hash"] and (p["texts"]["replay-state"] or "").startswith(
                "The replayer refused this recording: " + reason), 30, f"the replay page did not refuse {path}")
            check(page["replayers"] == 0 and page["progress"] is None, "the previous replay is still on the page")
            self.screen.raise_window("Norvale Replay")
            shots += [panel, self.screen.screenshot(name)]
            said.append(f'{name}: "{page["texts"]["replay-state"]}"')
        return "; ".join(said) + "; no earlier replay stays on the page", shots

    def step_idle(self):
        # The tour's own recording with the user away for half an hour in the
        # middle of the pointer movement.
        moves = [i for i, e in enumerate(self.recording) if e["type"] == 3 and e["data"].get("source") == 1]
        check(len(moves) >= 4, "the recording holds too little pointer movement")
        cut, end = moves[len(moves) // 4], moves[len(moves) // 2]
        idle = self.recording[:cut] + [dict(e, timestamp=e["timestamp"] + IDLE_MS) for e in self.recording[cut:end + 1]]
        path = os.path.join(self.out, "idle.json")
        with open(path, "w") as f:
            json.dump(idle, f)
        seen = len(self.core.seen)
        panel, _ = self.open_recording(path, "idle-panel")
        started = time.monotonic()
        done = f"Replayed {len(idle)} events"
        page = self.replay_page(lambda p: (p["texts"]["replay-state"] or "").startswith(done), 120,
                                f'the recording with {IDLE_MS // 60000} idle minutes did not end with "{done}"')
        took = time.monotonic() - started
        check(page["progress"][1] >= IDLE_MS, f"the progress bar counts {page['progress'][1]} ms only")
        skipped = any(p["view"] == "replay" and "skipping idle time" in (p["texts"]["replay-time"] or "")
                      for p in self.core.seen[seen:])
        check(skipped, 'the replay page never said it was "skipping idle time"')
        self.screen.raise_window("Norvale Replay")
        return (f'a recording of {page["texts"]["replay-time"].split(" / ")[1]} with {IDLE_MS // 60000} idle minutes '
                f"replayed to its end in {took:.0f} s, skipping the idle time"), [panel, self.screen.screenshot("idle")]

    STEPS = [("load", step_load), ("pointer", step_pointer), ("typing", step_typing), ("bridge", step_bridge),
             ("export", step_export), ("open", step_open), ("replay", step_replay), ("refused", step_refused),
             ("idle", step_idle)]

    def run(self):
        failed = None
        try:
            for number, (name, step) in enumerate(self.STEPS, 1):
                label = f"[{number}/{len(self.STEPS)}]"
                if failed:
                    print(f"{label} SKIP {name}: not run, step {failed} failed", flush=True)
                    continue
                started = time.monotonic()
                try:
                    verdict, shots = step(self)
                    print(f"{label} PASS {name}: {verdict} ({time.monotonic() - started:.0f} s)", flush=True)
                except StepFailed as error:
                    failed = name
                    shots = [self.screen.screenshot(name + "-failed")]
                    ended = "" if self.shell.poll() is None else \
                        f"; norvale-shell ended with status {self.shell.returncode}, see {self.shell_log.name}"
                    print(f"{label} FAIL {name}: {error}{ended} ({time.monotonic() - started:.0f} s)", flush=True)
                for shot in shots:
                    print(f"      screenshot {shot}", flush=True)
                if self.shell.poll() is not None and not failed:
                    failed = name
                    print(f"{label} FAIL {name}: norvale-shell ended with status {self.shell.returncode}, "
                          f"see {self.shell_log.name}", flush=True)
        finally:
            self.stop_shell()
        errors = sorted({e for p in self.core.seen for e in p["errors"]})
        if errors and not failed:
            failed = "errors"
            print(f"tour: FAIL the pages reported errors: {'; '.join(errors)}", flush=True)
        print(f"tour: {'every step passed' if not failed else 'failed at ' + failed}; "
              f"screenshots and files in {self.out}", flush=True)
        return 0 if not failed else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True, help="the norvale-shell program")
    parser.add_argument("--core-url", required=True, help="the demo core, started with --with-script tour/observer.js")
    parser.add_argument("--out", required=True, help="folder for the screenshots and the recordings")
    parser.add_argument("--seconds", type=float, default=10, help="how long the pointer moves")
    tour = Tour(parser.parse_args())
    try:
        return tour.run()
    except KeyboardInterrupt:
        print("tour: stopped", flush=True)
        # Ending by the signal tells the calling shell that Ctrl+C was pressed.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)


if __name__ == "__main__":
    sys.exit(main())
