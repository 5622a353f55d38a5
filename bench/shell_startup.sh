#!/usr/bin/env bash
# Start-up figures of the program against an empty Qt Widgets window: the time from process start to
# the first painted frame, and the proportional set size (PSS, /proc/<pid>/smaps_rollup) 5 s after
# start with the window shown and 5.5 s after hiding it. Three runs each, under a virtual display
# when there is none.
#
#   bench/shell_startup.sh            # builds morvane, tarvoCore and empty_window first
#   RUNS=5 bench/shell_startup.sh
#
# Targets: first frame < 400 ms, PSS < 60 MB hidden.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target morvane tarvoCore empty_window >/dev/null
fi
export MORVANE_BIN="$build/bin/morvane" EMPTY_BIN="$build/bin/empty_window" RUNS="${RUNS:-3}"

python3 - <<'PY'
import os, re, signal, statistics, subprocess, sys, tempfile, time

SHOW_SAMPLE = 5.0      # seconds after start: PSS with the window shown
HIDE_AT_MS = 5500      # the program hides its window (Window.hide) at this time
HIDDEN_SAMPLE = 11.0   # seconds after start: PSS 5.5 s after hiding (drawing paused by then)

def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0

def heavy_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        text = f.read()
    return sorted(set(re.findall(r"\S*(?:WebEngine|qscintilla|Qt6Qml|Qt6Quick)\S*", text, re.I)))

def run(binary, label):
    home = tempfile.mkdtemp(prefix="morvane-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
               XDG_CACHE_HOME=home + "/.cache", MORVANE_INSTANCE_PATH=home + "/morvane.instance", MORVANE_FIRST_FRAME_STAMP="1", MORVANE_HIDE_AFTER_MS=str(HIDE_AT_MS))
    env.pop("XDG_CURRENT_DESKTOP", None)
    started = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=home)
    first = None
    for line in proc.stdout:
        if line.startswith("first-frame"):
            first = float(line.split()[1]) - started
            break
    deadline = started + SHOW_SAMPLE
    time.sleep(max(0.0, deadline - time.monotonic()))
    shown = pss_kb(proc.pid)
    heavy = heavy_libraries(proc.pid)
    time.sleep(max(0.0, started + HIDDEN_SAMPLE - time.monotonic()))
    hidden = pss_kb(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return first, shown, hidden, heavy

runs = int(os.environ["RUNS"])
results = {}
for label, binary in (("morvane", os.environ["MORVANE_BIN"]), ("empty_window", os.environ["EMPTY_BIN"])):
    rows = []
    for i in range(runs):
        first, shown, hidden, heavy = run(binary, label)
        rows.append((first, shown, hidden))
        print(f"{label:13} run {i + 1}: first frame {first * 1000:7.1f} ms   PSS shown {shown / 1024:6.1f} MB"
              f"   PSS hidden {hidden / 1024:6.1f} MB   heavy libraries: {', '.join(heavy) or 'none'}")
    results[label] = rows

def median(label, index):
    return statistics.median(r[index] for r in results[label])

print()
print(f"{'median':13}  {'first frame':>12}  {'PSS shown':>10}  {'PSS hidden':>10}")
for label in results:
    print(f"{label:13}  {median(label, 0) * 1000:9.1f} ms  {median(label, 1) / 1024:7.1f} MB  {median(label, 2) / 1024:7.1f} MB")
print(f"{'ratio':13}  {median('morvane', 0) / median('empty_window', 0):11.2f}x  "
      f"{median('morvane', 1) / median('empty_window', 1):9.2f}x  {median('morvane', 2) / median('empty_window', 2):9.2f}x")
ok_frame = median("morvane", 0) < 0.4
ok_pss = median("morvane", 2) / 1024 < 60
print(f"targets: first frame < 400 ms {'met' if ok_frame else 'MISSED'}; PSS hidden < 60 MB {'met' if ok_pss else 'MISSED'}")
PY
