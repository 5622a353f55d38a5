#!/usr/bin/python3
"""Drives the program by keys under the desktop's screen reader and reports what the reader says.

    tools/orca_check.py                       # every road of tools/orca_roads.txt
    tools/orca_check.py 'signin_*' node_test_zh_CN
    tools/orca_check.py --list
    BUILD=/other/build tools/orca_check.py    # another build's program (its bin/ folder is used)

Each road of the table is one run: the demo panel (fake_panel, on the demo build's port, under that port's
lock as scripts/screenshots.sh takes it: /tmp/morvane-demo-panel.lock for 18787, else
/tmp/morvane-demo-panel-<port>.lock), a virtual display of its own, a
private session bus with the accessibility bus on it, Orca with its speech off and its debug log on, and the
program in a fresh home with its accessibility bridge on. The road's steps are played (keys by xdotool) and
what Orca would have said is read from the SPEECH OUTPUT lines of its log; where the keyboard's focus went
is read from its locus-of-focus lines. The program must be the demo build (scripts/start.sh or
scripts/screenshots.sh configure it): it reads its remote configuration from the demo panel.

Per road, OUT (default build/orca) gets <road>.log: every spoken line and every focus change, under the
road's sections (and <road>.orca.log, Orca's whole debug log, and <road>.program.log, the program's output). The summary lists each expectation of the table as heard or not; the exit status is 1 when
any was not met.

The table (tools/orca_roads.txt) says how the roads read."""
import argparse
import fcntl
import fnmatch
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "tools", "orca_roads.txt")
ACCOUNTS = {
    "legacy": ("demo@morvane.test", "demo-password"),
    "ppanel": ("demo-ppanel@morvane.test", "demo-password"),
}
LANGS = {"en": "C.UTF-8", "zh_CN": "zh_CN.UTF-8", "zh_TW": "zh_TW.UTF-8", "ja": "ja_JP.UTF-8",
         "ko": "ko_KR.UTF-8", "ru": "ru_RU.UTF-8", "vi": "vi_VN.UTF-8"}
# How long one expectation waits for what it expects to be said.
HEAR_TIMEOUT = 40

# Orca, started as its launcher starts it, with speech off and its debug log written a line at a time (the
# launcher opens the log with the default buffering, which holds the lines back until a block is full). The
# launcher itself is not used: it refuses to start beside any other Orca of the same user, even one on
# another display and bus, and --replace would end that one.
ORCA_LAUNCH = r"""
import sys
log, prefs = sys.argv[1], sys.argv[2]
sys.argv = ["orca"]
sys.prefix = "/usr"
from orca import debug
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", 1)
from orca import orca
manager = orca.getSettingsManager()
manager.activate(prefs, {"enableSpeech": False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
"""

# Orca's own settings for the runs: no key echo (only what the program makes it say is logged), no set-up
# questions.
ORCA_SETTINGS = {
    "general": {"firstStart": False, "enableKeyEcho": False, "enableEchoByCharacter": False,
                "enableEchoByWord": False, "enableBraille": False},
    "profiles": {"default": {"profile": ["Default", "default"], "enableKeyEcho": False,
                             "enableEchoByCharacter": False, "enableEchoByWord": False,
                             "pronunciations": {}, "keybindings": {}}},
    "pronunciations": {},
    "keybindings": {},
}


class Road:
    def __init__(self, name, locale, dialect, options, steps):
        self.name, self.locale, self.dialect, self.options, self.steps = name, locale, dialect, options, steps


def read_table(path):
    """Rows `name locale dialect options step ...` and macros `@name step ...`; a line ending in a
    backslash goes on on the next one."""
    macros, roads, pending = {}, [], ""
    with open(path, encoding="utf-8") as table:
        lines = table.read().splitlines()
    for raw in lines:
        line = pending + raw
        if line.rstrip().endswith("\\"):
            pending = line.rstrip()[:-1] + " "
            continue
        pending = ""
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = shlex.split(line)
        if words[0].startswith("@"):
            macros[words[0]] = words[1:]
            continue
        if len(words) < 4:
            sys.exit("%s: short row %s" % (path, line))
        roads.append(Road(words[0], words[1], words[2], words[3], words[4:]))

    def expand(steps, depth=0):
        out = []
        for step in steps:
            if step.startswith("@"):
                if step not in macros or depth > 20:
                    sys.exit("%s: unknown macro %s" % (path, step))
                out.extend(expand(macros[step], depth + 1))
            else:
                out.append(step)
        return out

    for road in roads:
        road.steps = expand(road.steps)
        if road.locale not in LANGS:
            sys.exit("%s: unknown locale %s of %s" % (path, road.locale, road.name))
        if road.dialect not in ACCOUNTS:
            sys.exit("%s: unknown dialect %s of %s" % (path, road.dialect, road.name))
    return roads


def catalogue(locale):
    with open(os.path.join(ROOT, "src", "l10n", "intl", locale + ".json"), encoding="utf-8") as f:
        return json.load(f)


def pattern(text, texts):
    """The expression a spoken line is matched against: `@key` is the catalogue's text of the road's
    language (its placeholders match anything), any other text is matched as written."""
    if text.startswith("@"):
        key = text[1:]
        if key not in texts:
            sys.exit("no catalogue key %s" % key)
        parts = re.split(r"\{[^}]*\}", texts[key])
        return ".*".join(re.escape(part) for part in parts)
    return re.escape(text)


class OrcaLog:
    """The lines Orca has written so far: what it said, and where it put the focus."""

    spoken_re = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*)' ?\{")
    focus_re = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - ORCA: Changing locusOfFocus from .* to (.*)\. Notify")

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""
        self.events = []  # (kind, text): kind "say" or "focus"

    def poll(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                chunk = f.read()
                self.offset = f.tell()
        except FileNotFoundError:
            return
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            said = self.spoken_re.match(line)
            if said:
                self.events.append(("say", said.group(2)))
                continue
            moved = self.focus_re.match(line)
            if moved:
                self.events.append(("focus", moved.group(2)))

    def contains(self, needle):
        self.poll()
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return needle in f.read()
        except FileNotFoundError:
            return False


def wait_for(predicate, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def free_display():
    numbers = list(range(60, 100))
    random.shuffle(numbers)
    for number in numbers:
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number
    sys.exit("no free display between :60 and :99")


class Session:
    """One road's run: the panel, the display, the buses, Orca and the program, ended in reverse order."""

    def __init__(self, road, bin_dir, port, out_dir):
        self.road, self.bin_dir, self.port, self.out_dir = road, bin_dir, port, out_dir
        self.processes = []
        self.home = tempfile.mkdtemp(prefix="orca-check-")
        self.env = dict(os.environ)
        for name in ("XDG_CURRENT_DESKTOP", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "SESSION_MANAGER",
                     "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.home + "/.local/share",
                        XDG_CONFIG_HOME=self.home + "/.config", XDG_CACHE_HOME=self.home + "/.cache",
                        XDG_RUNTIME_DIR=self.home + "/run", LANG=LANGS[road.locale],
                        NO_AT_BRIDGE="0", GTK_A11Y="atspi")
        os.makedirs(self.home + "/run", mode=0o700)
        self.texts = catalogue(road.locale)
        self.english = catalogue("en")
        self.results = []  # (section, expectation, met)
        self.sections = []  # (name, first event index)
        self.window = None
        self.app = None
        self.program_log = None

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, env=kwargs.pop("env", self.env), stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                                   stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)
        self.processes.append(process)
        return process

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.program_log:
            self.program_log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def panel_ready(self):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/remote-config/demo.json" % self.port, timeout=2):
                return True
        except Exception:
            return False

    def run(self):
        road = self.road
        panel = [os.path.join(self.bin_dir, "fake_panel"), "--port", str(self.port), "--dialect", "both",
                 "--demo", road.dialect]
        options = [] if road.options == "-" else road.options.split(",")
        if "panel=register-all" in options:
            panel += ["--register-options", "all"]
        self.start(panel)
        if not wait_for(self.panel_ready, 20):
            raise RuntimeError("the demo panel did not start (is port %d taken?)" % self.port)
        if "before=cancel-order" in options:
            request = urllib.request.Request("http://127.0.0.1:%d/api/v1/user/order/cancel" % self.port,
                                             data=b"trade_no=2026000000005", method="POST",
                                             headers={"Authorization": "legacy-demo-token"})
            urllib.request.urlopen(request, timeout=5).read()

        display = free_display()
        self.env["DISPLAY"] = ":%d" % display
        self.start(["Xvfb", ":%d" % display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"])
        if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), 20):
            raise RuntimeError("the virtual display did not start")

        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(1)
        self.start(["/usr/libexec/at-spi2-registryd", "--use-gnome-session=false"])

        prefs = os.path.join(self.home, "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump(ORCA_SETTINGS, f)
        log_path = os.path.join(self.home, "orca.log")
        self.log = OrcaLog(log_path)
        self.start(["/usr/bin/python3", "-c", ORCA_LAUNCH, log_path, prefs])
        if not wait_for(lambda: self.log.contains("ORCA: Startup complete"), 60):
            raise RuntimeError("Orca did not start")

        preferences(self.home, road, options)
        app_env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       MORVANE_INSTANCE_PATH=self.home + "/morvane.instance",
                       MORVANE_TURNSTILE_ORIGIN="http://127.0.0.1:%d" % self.port,
                       QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu")
        if "browser=none" in options:
            app_env["PATH"] = ":".join(d for d in app_env["PATH"].split(":")
                                       if not os.access(os.path.join(d, "xdg-open"), os.X_OK))
        self.section("start")
        self.program_log = open(os.path.join(self.home, "program.log"), "w")
        self.app = self.start([os.path.join(self.bin_dir, "morvane")], env=app_env, stdout=self.program_log,
                              stderr=subprocess.STDOUT)
        if not wait_for(self.find_window, 60):
            raise RuntimeError("the program's window did not show")
        self.xdotool("windowmove", self.window, "0", "0")
        time.sleep(1)
        for step in road.steps:
            if self.app.poll() is not None:
                self.results.append((self.current_section(), "the program runs", False))
                break
            self.play(step)
        self.end_section()

    def find_window(self):
        if self.app.poll() is not None:
            return False
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                               env=self.env, capture_output=True, text=True).stdout.split()
        if found and found[0] != self.window:
            # A window made anew (the web engine's first page replaces it) has the keyboard, as a window
            # manager would give it; without one the keys would go to whatever lies under the pointer.
            if self.window:
                self.xdotool("windowfocus", found[0])
            self.window = found[0]
        return bool(found)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    # ---- sections and expectations

    def current_section(self):
        return self.sections[-1][0] if self.sections else "start"

    def section(self, name):
        self.end_section()
        self.log.poll()
        self.sections.append((name, len(self.log.events)))
        self.pending = []

    def end_section(self):
        if not self.sections:
            return
        self.log.poll()
        for kind, text, expression in getattr(self, "pending", []):
            if kind == "focus":
                where = [text for kind, text in self.log.events if kind == "focus"]
                met = bool(where) and re.search(expression, where[-1]) is not None
            else:
                count = self.count(expression)
                met = count == 0 if kind == "never" else count == 1
            self.results.append((self.current_section(), "%s %s" % (kind, text), met))
        self.pending = []

    def spoken_since_section(self):
        start = self.sections[-1][1]
        return [text for kind, text in self.log.events[start:] if kind == "say"]

    def count(self, expression):
        return sum(1 for text in self.spoken_since_section() if re.search(expression, text))

    def heard(self, expression, timeout=HEAR_TIMEOUT):
        return wait_for(lambda: (self.log.poll(), self.count(expression) > 0)[1], timeout)

    # ---- steps

    def play(self, step):
        kind, _, arg = step.partition(":")
        email, password = ACCOUNTS[self.road.dialect]
        arg = arg.replace("{email}", email).replace("{password}", password)
        if kind == "section":
            self.section(arg)
        elif kind == "key":
            for key in arg.split(","):
                self.xdotool("key", key)
                time.sleep(0.3)
        elif kind == "type":
            self.xdotool("type", "--delay", "30", arg)
        elif kind == "click":
            x, y = arg.split(",")[:2]
            self.xdotool("mousemove", x, y, "click", "1")
            self.xdotool("mousemove", "1279", "799")
        elif kind == "size":
            width, height = arg.split("x")
            self.xdotool("windowsize", self.window, width, height)
        elif kind == "wait":
            time.sleep(float(arg))
        elif kind in ("hear", "once"):
            expression = pattern(arg, self.texts)
            met = self.heard(expression)
            if kind == "once":
                self.pending.append(("once", arg, expression))
            else:
                self.results.append((self.current_section(), "hear %s" % arg, met))
        elif kind in ("never", "focus"):
            self.pending.append((kind, arg, pattern(arg, self.texts)))
        elif kind == "tab-to":
            # Tab until the reader names what is sought, as a user of the reader would.
            expression = pattern(arg, self.texts)
            for _ in range(40):
                if self.count(expression) > 0:
                    break
                self.xdotool("key", "Tab")
                self.heard(expression, 2)
            self.results.append((self.current_section(), "tab to %s" % arg, self.count(expression) > 0))
        elif kind == "panel":
            request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, arg), data=b"", method="POST")
            urllib.request.urlopen(request, timeout=5).read()
        else:
            raise RuntimeError("unknown step %s" % step)
        # The window may be replaced (the web engine's first page does so).
        self.find_window()

    def write_log(self):
        self.log.poll()
        # Orca's own log and the program's output, for what the summary leaves out.
        for kept, suffix in ((self.log.path, ".orca.log"), (os.path.join(self.home, "program.log"), ".program.log")):
            if os.path.exists(kept):
                shutil.copyfile(kept, os.path.join(self.out_dir, self.road.name + suffix))
        path = os.path.join(self.out_dir, self.road.name + ".log")
        bounds = [start for _, start in self.sections] + [len(self.log.events)]
        with open(path, "w", encoding="utf-8") as out:
            for i, (name, start) in enumerate(self.sections):
                out.write("== %s\n" % name)
                for kind, text in self.log.events[start:bounds[i + 1]]:
                    out.write(("   focus: %s\n" if kind == "focus" else "%s\n") % text)
        return path


def preferences(home, road, options):
    """The demo account marked as having read today's notice pop-up and checked in today, unless the row
    keeps them (popups=notice, popups=checkin, popups=both), as the screenshots do."""
    popups = next((o.split("=", 1)[1] for o in options if o.startswith("popups=")), "")
    keep = {"notice", "checkin"} if popups == "both" else {popups}
    email = ACCOUNTS[road.dialect][0]
    today = time.strftime("%Y-%m-%d")
    entries = {}
    if "notice" not in keep:
        entries["notice_popup_last_read_date_" + email] = today
        entries["notice_popup_last_read_date"] = today
    if "checkin" not in keep:
        entries["checkin_last_shown_date_" + email] = today
        entries["checkin_last_shown_date"] = today
    data = os.path.join(home, ".local", "share", "morvane")
    os.makedirs(data, mode=0o700)
    entries["version"] = 1
    path = os.path.join(data, "shared_preferences.json")
    with open(path, "w") as f:
        json.dump(entries, f)
    os.chmod(path, 0o600)


def demo_port(build):
    """The port of the demo panel the build reads its remote configuration from."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                found = re.match(r"MORVANE_CONFIG_SOURCE_0:STRING=http://127\.0\.0\.1:(\d+)/remote-config/", line)
                if found:
                    return int(found.group(1))
    except FileNotFoundError:
        pass
    sys.exit("%s is no demo build: scripts/start.sh or scripts/screenshots.sh configure one" % build)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("roads", nargs="*", help="road names or shell patterns (default: all)")
    parser.add_argument("--list", action="store_true", help="list the roads the arguments select")
    parser.add_argument("--table", default=TABLE)
    parser.add_argument("--out", default=None, help="where the logs go (default BUILD/orca)")
    args = parser.parse_args()
    roads = read_table(args.table)
    if args.roads:
        roads = [r for r in roads if any(fnmatch.fnmatch(r.name, p) for p in args.roads)]
        if not roads:
            sys.exit("no road matches %s" % " ".join(args.roads))
    if args.list:
        for road in roads:
            print("%s\t%s\t%s" % (road.name, road.locale, road.dialect))
        return 0
    build = os.environ.get("BUILD", os.path.join(ROOT, "build"))
    bin_dir = os.path.join(build, "bin")
    for program in ("morvane", "fake_panel", "tarvoCore"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            sys.exit("%s has no %s: build the demo build first (scripts/start.sh)" % (bin_dir, program))
    port = demo_port(build)
    lock_path = "/tmp/morvane-demo-panel.lock" if port == 18787 else "/tmp/morvane-demo-panel-%d.lock" % port
    out_dir = args.out or os.path.join(build, "orca")
    os.makedirs(out_dir, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    failures = 0
    for road in roads:
        print("== %s (%s, %s)" % (road.name, road.locale, road.dialect), flush=True)
        with open(lock_path, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            session = Session(road, bin_dir, port, out_dir)
            try:
                session.run()
            except RuntimeError as error:
                session.results.append((session.current_section(), str(error), False))
            finally:
                log = session.write_log() if hasattr(session, "log") else None
                session.stop()
                if hasattr(session, "bus_pid"):
                    try:
                        os.kill(session.bus_pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
        for section, expectation, met in session.results:
            print("  %-4s %-16s %s" % ("ok" if met else "MISS", section, expectation), flush=True)
            failures += 0 if met else 1
        if log:
            print("  log: %s" % log, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
