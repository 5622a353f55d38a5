#!/usr/bin/env bash
# Start-up figures of the program against a Qt Widgets window with one label, in English and in Chinese,
# each against the one-label window in the same language (its label written in it): measured in pairs
# (program, one-label window, program, ...) so that the load of a shared machine falls on both alike: the
# time from process start to the first painted frame, and the private memory (USS: Private_Clean +
# Private_Dirty of /proc/<pid>/smaps_rollup) 6 s after start, with a one-label window per language open
# throughout so that the toolkit's own pages count as shared in every run. Medians of 11 pairs per
# language, under a virtual display when there is none; then where the program's extra private memory
# lies, per mapping (its own executable, heap and anonymous maps, each library and font file).
#
#   bench/shell_startup.sh            # builds morvane, its modules, tarvoCore and empty_window first
#   PAIRS=21 bench/shell_startup.sh
#   LANGS=zh_CN bench/shell_startup.sh
#                                     # the languages, as LANG gives them (default "en_US zh_CN")
#   BEFORE_BIN=/path/to/other/bin/morvane bench/shell_startup.sh
#                                     # a before/after run: each round starts the other build's program
#                                     # too (program, one-label window, other build), under the same load
#   START=later bench/shell_startup.sh
#                                     # an everyday start: each measured run starts in a home where the
#                                     # program (or the one-label window) already ran once, so the settings,
#                                     # the database and the caches exist; by default each run is a first
#                                     # start in a fresh home
#
# Goals, in each language: first frame at most 1.2 times the one-label window's; USS at most the
# one-label window's + 12 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target morvane tarvoCore empty_window >/dev/null
fi
export MORVANE_BIN="$build/bin/morvane" EMPTY_BIN="$build/bin/empty_window" PAIRS="${PAIRS:-11}" BEFORE_BIN="${BEFORE_BIN:-}"
export START="${START:-first}" LANGS="${LANGS:-en_US zh_CN}"
case "$START" in first|later) ;; *) echo "START is first or later" >&2; exit 2 ;; esac

python3 - <<'PY'
import os, random, re, signal, statistics, subprocess, tempfile, time

SAMPLE_AT = 6.0  # seconds after start: private memory
FRAME_GOAL = 1.2  # first frame: at most this times the one-label window's
USS_GOAL_MB = 12  # private memory: at most the one-label window's plus this

def uss_kb(pid):
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total

def uss_by_mapping(pid):
    """Private memory per mapped file ("[anon]" for the heap and anonymous maps), in kB."""
    by = {}
    name = "[anon]"
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                fields = line.split(None, 5)
                name = fields[5].strip() if len(fields) > 5 and fields[5].startswith("/") else "[anon]"
            elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                by[name] = by.get(name, 0) + int(line.split()[1])
    return by

def heavy_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        text = f.read()
    return sorted(set(re.findall(r"\S*(?:WebEngine|qscintilla|morvane_editor|morvane_webview|Qt6Qml|Qt6Quick)\S*",
                                 text, re.I)))

def first_frame(proc, started):
    for line in proc.stdout:
        if line.startswith("first-frame"):
            return float(line.split()[1]) - started
    return None

def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()

def environment(lang, home):
    env = dict(os.environ, LANG=lang + ".UTF-8", HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
               XDG_CACHE_HOME=home + "/.cache", MORVANE_INSTANCE_PATH=home + "/morvane.instance", MORVANE_FIRST_FRAME_STAMP="1")
    for name in ("XDG_CURRENT_DESKTOP", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(name, None)
    env.pop("MORVANE_HIDE_AFTER_MS", None)
    return env

def run(binary, lang):
    home = tempfile.mkdtemp(prefix="morvane-bench-")
    env = environment(lang, home)
    if os.environ["START"] == "later":
        # The run before: it writes the settings and the database and fills the caches, then ends cleanly.
        earlier = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   cwd=home)
        first_frame(earlier, time.monotonic())
        time.sleep(2.0)
        stop(earlier)
        # Its exit (the core stopped, the display server dropping its windows) is over before the
        # measured start.
        time.sleep(1.0)
    started = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=home)
    first = first_frame(proc, started)
    time.sleep(max(0.0, started + SAMPLE_AT - time.monotonic()))
    uss = uss_kb(proc.pid)
    mappings = uss_by_mapping(proc.pid)
    heavy = heavy_libraries(proc.pid)
    stop(proc)
    return first, uss, heavy, mappings

pairs = int(os.environ["PAIRS"])
langs = os.environ["LANGS"].split()
load_at_start = os.getloadavg()
programs = (("morvane", os.environ["MORVANE_BIN"]), ("empty_window", os.environ["EMPTY_BIN"]))
if os.environ["BEFORE_BIN"]:
    programs += (("before", os.environ["BEFORE_BIN"]),)
# A page of a library or font file counts as private while one process alone maps it, so a run's USS
# would swing with whatever else on the machine has the toolkit open at the time. A one-label window per
# language stays open through all the runs: the toolkit's pages are shared in every run alike, and what
# counts as private is what a program has of its own.
holders = []
for lang in langs:
    home = tempfile.mkdtemp(prefix="morvane-bench-")
    holder = subprocess.Popen([os.environ["EMPTY_BIN"]], env=environment(lang, home), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, cwd=home)
    first_frame(holder, time.monotonic())
    holders.append(holder)
runs = [(lang, label, binary) for lang in langs for label, binary in programs]
results = {(lang, label): [] for lang, label, _ in runs}
mappings = {(lang, label): [] for lang, label, _ in runs}
for i in range(pairs):
    # Each round in an order of its own (the same in every run of the script): a start right after
    # another program's exit runs slower, and with a fixed order, or one that only turns, each start
    # would follow the same one in every round.
    order = list(runs)
    random.Random(i).shuffle(order)
    for lang, label, binary in order:
        first, uss, heavy, by_mapping = run(binary, lang)
        results[(lang, label)].append((first, uss))
        mappings[(lang, label)].append(by_mapping)
        print(f"pair {i + 1:2} {lang:6} {label:13} first frame {first * 1000:7.1f} ms   USS {uss / 1024:6.1f} MB"
              f"   heavy libraries: {', '.join(heavy) or 'none'}", flush=True)

for holder in holders:
    stop(holder)

def median(key, index):
    return statistics.median(r[index] for r in results[key])

def spread(key, index, scale):
    values = [r[index] * scale for r in results[key]]
    return min(values), max(values)

frame = {key: median(key, 0) * 1000 for key in results}
uss = {key: median(key, 1) / 1024 for key in results}
print()
print("load average (1, 5, 15 min): at start " + ", ".join(f"{v:.1f}" for v in load_at_start) +
      "; at end " + ", ".join(f"{v:.1f}" for v in os.getloadavg()))
print("start: " + ("everyday (a home where it ran once before)" if os.environ["START"] == "later"
                    else "first (a fresh home each run)"))
met = True
for lang in langs:
    print()
    print(f"{lang}: median of {pairs} pairs  {'first frame':>12}  {'(min - max)':>17}  {'USS':>9}  {'(min - max)':>13}")
    for label, _ in programs:
        key = (lang, label)
        low, high = spread(key, 0, 1000)
        ulow, uhigh = spread(key, 1, 1 / 1024)
        print(f"{label:26}  {frame[key]:9.1f} ms  ({low:6.1f} - {high:6.1f})  {uss[key]:6.1f} MB"
              f"  ({ulow:5.1f} - {uhigh:5.1f})")
    base = (lang, "empty_window")
    for label in [l for l in ("morvane", "before") if (lang, l) in results]:
        ratio = frame[(lang, label)] / frame[base]
        extra = uss[(lang, label)] - uss[base]
        print(f"{label + ' / one-label':26}  {ratio:11.2f}x  {'':17}  {extra:+6.1f} MB")
        if label == "morvane":
            lang_met = ratio <= FRAME_GOAL and extra <= USS_GOAL_MB
            met = met and lang_met
            print(f"  goals in {lang}: first frame <= {FRAME_GOAL}x the one-label window's "
                  f"{'met' if ratio <= FRAME_GOAL else 'MISSED'}; USS <= the one-label window's + {USS_GOAL_MB} MB "
                  f"{'met' if extra <= USS_GOAL_MB else 'MISSED'}")

# Where the program's extra private memory lies: the median per mapping over the pairs, against the
# one-label window's in the same language, largest differences first.
def median_by_mapping(key):
    names = set().union(*mappings[key])
    return {name: statistics.median(m.get(name, 0) for m in mappings[key]) for name in names}
for lang in langs:
    theirs = median_by_mapping((lang, "empty_window"))
    for label in [l for l in ("morvane", "before") if (lang, l) in results]:
        ours = median_by_mapping((lang, label))
        by_extra = sorted(((ours.get(n, 0) - theirs.get(n, 0), n) for n in set(ours) | set(theirs)), reverse=True)
        print()
        print(f"private memory of {label} in {lang} over the one-label window's, by mapping (median kB):")
        for kb, name in by_extra[:12]:
            if kb > 0:
                print(f"  {kb:+8.0f}  {os.path.basename(name) if name.startswith('/') else name}")
print()
print("goals " + ("met" if met else "MISSED") + " in " + ", ".join(langs))
PY
