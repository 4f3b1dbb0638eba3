#!/usr/bin/env bash
# The same small programs in the script language, Lua 5.4 and Python 3, run
# alternately; each measures its own process CPU time around the program, and
# the whole process (start, the program, exit) is timed here by the CPU time
# it used. Prints per program the min and median of our time over each
# peer's, in the program and for the whole process; "start" is a program of
# one statement, also timed on the whole engine library as the program loads
# it (bench_kodrel_interp_engine, beside bench_kodrel_interp).
#   bench/kodrel_interp.sh [build folder] [rounds]   (default build/native, 5)
# With "instructions" in place of the rounds, counts instead the instructions
# one call of the recursive fib takes in each (valgrind's callgrind, from
# fib(20) less fib(15)): a figure that other work on the machine leaves alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
ROUNDS=${2:-5}
OURS="$BUILD/bench/bench_kodrel_interp"
[ -x "$OURS" ] || OURS="$BUILD/bench_kodrel_interp"
[ -x "$OURS" ] || { echo "bench_kodrel_interp not built" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed (scripts/install-deps.sh)" >&2; exit 1; }
exec python3 - "$OURS" "$ROUNDS" <<'PY'
import atexit, os, re, resource, shutil, statistics, subprocess, sys, tempfile
ours = sys.argv[1]
engine = ours + "_engine"
# The scripts are written to a temporary folder that goes at the end.
tmp = tempfile.mkdtemp(prefix="kodrel-bench-")
atexit.register(shutil.rmtree, tmp, True)

if sys.argv[2] == "instructions":
    calls = lambda n: 2 * [0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946][n + 1] - 1
    texts = {
        "ours": ("kdv", "//KODRELT fib\nfunction fib(n) if (n < 2) return n end return fib(n - 1) + fib(n - 2) end\nfib(%d)\n", [ours]),
        "lua": ("lua", "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nR = fib(%d)\n", ["lua5.4"]),
        # The interpreter itself, not a wrapper script that starts it.
        "python": ("py", "def fib(n):\n    if n < 2: return n\n    return fib(n - 1) + fib(n - 2)\nR = fib(%d)\n",
                   [subprocess.run(["python3", "-c", "import sys; print(sys.executable)"], capture_output=True, text=True).stdout.strip()]),
    }
    per = {}
    for key, (ext, text, cmd) in texts.items():
        counts = []
        for n in (15, 20):
            path = os.path.join(tmp, "fib%d.%s" % (n, ext))
            open(path, "w").write(text % n)
            err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd + [path],
                                 capture_output=True, text=True).stderr
            counts.append(int(re.search(r"Collected : (\d+)", err).group(1)))
        per[key] = (counts[1] - counts[0]) / (calls(20) - calls(15))
        print("%-7s %7.1f instructions per fib call" % (key, per[key]))
    print("ours/python %.3f  ours/lua %.3f" % (per["ours"] / per["python"], per["ours"] / per["lua"]))
    sys.exit(0)

rounds = int(sys.argv[2])

# name: (kodrel, lua, python); each writes one result line.
PROGRAMS = {
"start": ("//KODRELT start\n1\n", "R = 1\n", "R = 1\n"),
"fib27": ("""//KODRELT fib
function fib(n) if (n < 2) return n end return fib(n - 1) + fib(n - 2) end
fib(27)
""", """local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
R = fib(27)
""", """def fib(n):
    if n < 2: return n
    return fib(n - 1) + fib(n - 2)
R = fib(27)
"""),
"loops1e6": ("""//KODRELT loops
s = 0
for (i = 0; i < 1000; i++) for (j = 0; j < 1000; j++) s = s + i * j - s / 2 end end
s
""", """local s = 0
for i = 0, 999 do for j = 0, 999 do s = s + i * j - s / 2 end end
R = string.format("%.10g", s)
""", """s = 0.0
for i in range(1000):
    for j in range(1000):
        s = s + i * j - s / 2
R = "%.10g" % s
"""),
"strings": ("""//KODRELT strings
n = 0
for (i = 0; i < 200000; i++) t = ("ab" i "cd") if (t > "ab5") n += 1 end end
n
""", """local n = 0
for i = 0, 199999 do local t = "ab" .. i .. "cd" if t > "ab5" then n = n + 1 end end
R = n
""", """n = 0
for i in range(200000):
    t = "ab" + str(i) + "cd"
    if t > "ab5": n += 1
R = n
"""),
"forin": ("""//KODRELT forin
s = 0
for (k = 0; k < 50000; k++) for (e in [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]) s += e end end
s
""", """local s = 0
for k = 0, 49999 do for _, e in ipairs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) do s = s + e end end
R = s
""", """s = 0
for k in range(50000):
    for e in [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]:
        s += e
R = s
"""),
"keyed": ("""//KODRELT keyed
d = ["a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6]
s = 0
for (k = 0; k < 300000; k++) s += d["e"] end
s
""", """local d = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6}
local s = 0
for k = 0, 299999 do s = s + d["e"] end
R = s
""", """d = {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6}
s = 0
for k in range(300000):
    s += d["e"]
R = s
"""),
"loopsum": ("""//KODRELT loopsum
s = 0
for (i = 0; i < 3000000; i++) s += i end
s
""", """local s = 0
for i = 0, 2999999 do s = s + i end
R = string.format("%.10g", s)
""", """s = 0
for i in range(3000000):
    s += i
R = "%.10g" % s
"""),
"fib30": ("""//KODRELT fib
function fib(n) if (n < 2) return n end return fib(n - 1) + fib(n - 2) end
fib(30)
""", """local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
R = fib(30)
""", """def fib(n):
    if n < 2: return n
    return fib(n - 1) + fib(n - 2)
R = fib(30)
"""),
# A string grown by appending at its end, then its length.
"append": ("""//KODRELT append
t = ""
for (i = 0; i < 20000; i++) t = (t "ab") end
t > "ab"
""", """local t = ""
for i = 0, 19999 do t = t .. "ab" end
R = t > "ab" and 1 or 0
""", """t = ""
for i in range(20000):
    t = t + "ab"
R = 1 if t > "ab" else 0
"""),
}

# Lists filled one element at a time by position (a write to a list no other
# name holds is made in place).
def fill(n):
    return ("//KODRELT fill\nfor (i = 1; i <= %d; i++) l[i] = i end\n#l\n" % n,
            "local l = {}\nfor i = 1, %d do l[i] = i end\nR = #l\n" % n,
            "l = [0] * %d\nfor i in range(%d):\n    l[i] = i + 1\nR = len(l)\n" % (n, n))
PROGRAMS["fill20k"] = fill(20000)
PROGRAMS["fill200k"] = fill(200000)

LUA_WRAP = "local t0 = os.clock()\n@BODY@\nio.write(string.format('%.6f %s\\n', os.clock() - t0, tostring(R)))\n"
PY_WRAP = "import time\nt0 = time.process_time()\n@BODY@\nprint('%.6f %s' % (time.process_time() - t0, R))\n"

def write(name, text):
    p = os.path.join(tmp, name)
    open(p, "w").write(text)
    return p

def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

# The program's own time, the whole process's CPU time and the result.
def run(cmd):
    c0 = cpu_of_children()
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.strip()
    whole = cpu_of_children() - c0
    t, _, result = out.partition(" ")
    return float(t), whole, result.strip()

load = os.getloadavg()
print("load average %.2f %.2f %.2f on %d CPUs%s" % (load + (os.cpu_count(),
      "  (UNDER LOAD: the machine is shared)" if load[0] > 0.5 * os.cpu_count() else "")))
print("\n%-9s %9s %9s %9s   %-15s %-15s %-15s %-15s %s" % ("program", "ours s", "lua s", "python s",
      "ours/lua", "whole process", "ours/python", "whole process", "results"))
print("%-9s %9s %9s %9s   %-15s %-15s %-15s %-15s" % ("", "", "", "", "min median", "ours/lua", "min median",
      "ours/python"))
for name, (kdv, lua, py) in PROGRAMS.items():
    files = (write(name + ".kdv", kdv), write(name + ".lua", LUA_WRAP.replace("@BODY@", lua)), write(name + ".py", PY_WRAP.replace("@BODY@", py)))
    times = {"ours": [], "lua": [], "python": [], "engine": []}
    whole = {"ours": [], "lua": [], "python": [], "engine": []}
    results = set()
    cmds = [("ours", [ours, files[0]]), ("lua", ["lua5.4", files[1]]), ("python", ["python3", files[2]])]
    if name == "start" and os.access(engine, os.X_OK):
        cmds.append(("engine", [engine, files[0]]))
    for _ in range(rounds):
        for key, cmd in cmds:
            t, w, r = run(cmd)
            times[key].append(t)
            whole[key].append(w)
            results.add(r)
    def ratios(d, peer):
        r = [o / max(p, 1e-6) for o, p in zip(d["ours"], d[peer])]
        return "%6.2f %6.2f" % (min(r), statistics.median(r))
    # The start's own program takes microseconds: only the whole process compares.
    inner = (lambda peer: "     -      -") if name == "start" else (lambda peer: ratios(times, peer))
    print("%-9s %9.4f %9.4f %9.4f   %-15s %-15s %-15s %-15s %s" % (
        name, min(times["ours"]), min(times["lua"]), min(times["python"]),
        inner("lua"), ratios(whole, "lua"), inner("python"), ratios(whole, "python"),
        "same" if len(results) == 1 else "DIFFER " + repr(sorted(r[:40] for r in results))))
    if name == "start":
        print("%-9s %9.4f %9.4f %9.4f   (whole process CPU seconds, min)" % (
            "", min(whole["ours"]), min(whole["lua"]), min(whole["python"])))
        if whole["engine"]:
            r = [o / max(p, 1e-6) for o, p in zip(whole["engine"], whole["lua"])]
            print("%-9s %9.4f  whole engine: CPU seconds min %.4f median %.4f; over lua min %.2f median %.2f" % (
                "", min(whole["engine"]), min(whole["engine"]), statistics.median(whole["engine"]), min(r),
                statistics.median(r)))
load = os.getloadavg()
print("load average after: %.2f %.2f %.2f" % load)
PY
