#!/usr/bin/env bash
# Lists the program's own functions that a start runs, for cmake/startup_functions.txt: the linker puts
# them together at the front of the program (cmake/program_layout.cmake), so a start maps a few pages of
# code instead of most of the program. Run it when the start-up path has changed a good deal; a list
# behind the code only costs pages (bench/shell_startup.sh shows the program's own share).
#
#   bench/startup_functions.sh              # builds morvane, runs it under callgrind, rewrites the list
#   SETTLE=90 bench/startup_functions.sh    # seconds the program runs on after its first frame
#
# Needs valgrind (apt-get install valgrind). The program runs in a temporary home, as on a first start,
# under a virtual display when there is none; what it runs until SETTLE seconds after its first frame
# counts (under callgrind that covers what a normal start does in its first seconds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is needed: apt-get install valgrind" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target morvane tarvoCore >/dev/null
fi
binary="$build/bin/morvane"
home=$(mktemp -d /tmp/morvane-functions.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" MORVANE_INSTANCE_PATH="$home/morvane.instance" MORVANE_FIRST_FRAME_STAMP=1
unset XDG_CURRENT_DESKTOP MORVANE_HIDE_AFTER_MS
(cd "$home" && exec valgrind --tool=callgrind --demangle=no --dump-instr=no --compress-strings=no \
  --compress-pos=no --callgrind-out-file="$home/callgrind.out" "$binary" >"$home/stdout" 2>"$home/stderr") &
runner=$!
for _ in $(seq 1200); do
  grep -q '^first-frame' "$home/stdout" 2>/dev/null && break
  kill -0 "$runner" 2>/dev/null || { cat "$home/stderr" >&2; exit 1; }
  sleep 0.5
done
sleep "${SETTLE:-60}"
# The program ends cleanly on SIGTERM, and callgrind writes its counts as it ends.
kill -TERM "$runner" 2>/dev/null || true
wait "$runner" || true

python3 - "$home/callgrind.out" "$binary" "$root/cmake/startup_functions.txt" <<'PY'
import bisect, collections, os, subprocess, sys
out, binary, target = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
# Every function symbol of the program by address: a constructor's complete and base forms share their
# code, and callgrind names one of them (or, outside .text, only the address).
by_address = collections.defaultdict(set)
address_of = {}
extent = {}
nm = subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
for line in nm.splitlines():
    fields = line.split()
    if len(fields) == 4 and fields[2] in "tTwWi":
        address, size = int(fields[0], 16), int(fields[1], 16)
        by_address[address].add(fields[3])
        address_of.setdefault(fields[3], address)
        extent[address] = max(extent.get(address, 0), size)
starts = sorted(extent)

def function_at(address):
    """The start of the function whose code holds the address, or None."""
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and address < starts[i] + max(extent[starts[i]], 1):
        return starts[i]
    return None
ran = set()
ob = cob = None
for line in open(out, errors="replace"):
    if line.startswith("ob="):
        ob = line[3:].strip()
    elif line.startswith("cob="):
        cob = line[4:].strip()
    elif line.startswith(("fn=", "cfn=")):
        callee = line.startswith("cfn=")
        where = (cob or ob) if callee else ob
        if callee:
            cob = None
        if not where or os.path.realpath(where) != binary:
            continue
        # "'2" marks a recursion level.
        name = line.split("=", 1)[1].strip().split("'")[0]
        if name.startswith("0x"):
            start = function_at(int(name, 16))
            if start is not None:
                ran |= by_address[start]
        elif name in address_of:
            ran |= by_address[address_of[name]]
names = set()
for name in ran:
    # The cold part of a function sits in the section .text.unlikely.<function>.
    if name.endswith(".cold"):
        names.add("unlikely." + name[:-len(".cold")])
    else:
        names.add(name)
with open(target, "w") as f:
    f.write("# The program's functions a start runs, placed first by the linker (cmake/program_layout.cmake):\n"
            "# one name a line, as in the section .text.<name>. Written by bench/startup_functions.sh.\n")
    for name in sorted(names):
        f.write(name + "\n")
print(f"{len(names)} functions written to {target}")
PY
