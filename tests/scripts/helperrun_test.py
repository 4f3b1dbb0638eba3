#!/usr/bin/env python3
"""Tests of tests/support/helperrun.sh: stand-in helpers that end in each of
the ways a Wine helper can (in their code, before their code ran, after their
start without reaching their end) and what the runner makes of each."""

import os
import subprocess
import tempfile
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "helperrun.sh")

# A stand-in helper: each start appends a line to $STARTS; start N (from 1)
# does what the Nth word of $PLAN says (the last word for later starts):
#   ok        marks its start and its end, status 0
#   fail3     marks its start, says why, marks its end, status 3
#   early     no mark, status 1 (Wine could not start the process)
#   cut       marks its start only, status 1 (ended by Wine meanwhile)
HELPER = r"""#!/bin/sh
echo x >>"$STARTS"
n=$(wc -l <"$STARTS")
set -- $PLAN
while [ "$n" -gt 1 ] && [ $# -gt 1 ]; do shift; n=$((n - 1)); done
case $1 in
  ok) : >"$ZV_HELPER_MARK"; echo answer; echo 0 >>"$ZV_HELPER_MARK"; exit 0 ;;
  fail3) : >"$ZV_HELPER_MARK"; echo "helper: no such window" >&2; echo 3 >>"$ZV_HELPER_MARK"; exit 3 ;;
  early) exit 1 ;;
  cut) : >"$ZV_HELPER_MARK"; exit 1 ;;
esac
"""

# plan, exit status, starts, what stderr holds (each once per line listed)
CASES = [
    ("ok", 0, 1, []),
    ("fail3", 3, 1, ["helper: no such window"]),
    ("early ok", 0, 2, ["before its code ran (start 1 of 3"]),
    ("early early ok", 0, 3, ["before its code ran (start 1 of 3", "before its code ran (start 2 of 3"]),
    ("early", 1, 3, ["(start 1 of 3", "(start 2 of 3", "(start 3 of 3"]),
    ("cut ok", 1, 1, ["ended with status 1 after its start, before its end"]),
    ("early fail3", 3, 2, ["(start 1 of 3", "helper: no such window"]),
]


class HelperRun(unittest.TestCase):
    def test_endings(self):
        with tempfile.TemporaryDirectory() as tmp:
            helper = os.path.join(tmp, "zvfake.exe")
            with open(helper, "w") as f:
                f.write(HELPER)
            os.chmod(helper, 0o755)
            for plan, status, starts, said in CASES:
                with self.subTest(plan=plan):
                    log = os.path.join(tmp, "starts")
                    if os.path.exists(log):
                        os.remove(log)
                    env = dict(os.environ, STARTS=log, PLAN=plan, TMPDIR=tmp)
                    r = subprocess.run([RUNNER, helper, "idle", "A B"], env=env, capture_output=True, text=True)
                    self.assertEqual(r.returncode, status, r.stderr)
                    with open(log) as f:
                        self.assertEqual(len(f.read().splitlines()), starts)
                    for text in said:
                        self.assertEqual(r.stderr.count(text), 1, r.stderr)
                    if status == 0:
                        self.assertEqual(r.stdout, "answer\n")
                    for line in r.stderr.splitlines():
                        if "start" in line and "of 3" in line:
                            self.assertTrue(line.startswith("zvfake.exe idle A B: ended with status 1"), line)
                    self.assertEqual([n for n in os.listdir(tmp) if n.startswith("zvhelper.")], [])


# A stand-in helper with a server (--serve DIR, as tests/app/probeserve.h):
# each call it takes prints "served ARGS" with $ZV_WORD; one with the word
# "late" answers its id, then its status after 2.5 s (across the runner's
# 2-s reads); a call started on its own prints "started ARGS".
SERVED = r"""#!/bin/bash
echo x >>"$STARTS"
if [ "$1" = --serve ]; then
  dir=$2
  exec 3<>"$dir/req" 4<>"$dir/rep"
  echo $$ >"$dir/ready.new" && mv "$dir/ready.new" "$dir/ready"
  while read -r id <&3; do
    mapfile -d '' -t a <"$dir/$id.args"
    mapfile -d '' -t e <"$dir/$id.env"
    word=
    for v in "${e[@]}"; do case $v in ZV_WORD=*) word=${v#ZV_WORD=} ;; esac; done
    echo "served ${a[*]:1} $word" >"$dir/$id.out"
    : >"$dir/$id.err"
    if [ "${a[1]}" = late ]; then printf '%s ' "$id" >&4; sleep 2.5; echo 0 >&4; else echo "$id 0" >&4; fi
  done
fi
: >"$ZV_HELPER_MARK"; echo "started $*"; echo 0 >>"$ZV_HELPER_MARK"
"""


def running(pid):
    """True while PID runs (an ended one not yet reaped does not), as the runner judges it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


class HelperServe(unittest.TestCase):
    def test_calls_through_the_server(self):
        with tempfile.TemporaryDirectory() as tmp:
            helper = os.path.join(tmp, "zvfake.exe")
            with open(helper, "w") as f:
                f.write(SERVED)
            os.chmod(helper, 0o755)
            serve, log = os.path.join(tmp, "serve"), os.path.join(tmp, "starts")
            env = dict(os.environ, STARTS=log, TMPDIR=tmp, WINEPREFIX="/p", DISPLAY=":9", ZV_WORD="w1")

            def call(*args, **more):
                r = subprocess.run([RUNNER, "--serve", serve, helper] + list(args), env=dict(env, **more),
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                return r.stdout

            # The first call starts the server and runs on its own.
            self.assertEqual(call("idle", "A B"), "started idle A B\n")
            ready = os.path.join(serve, "zvfake.exe_p:9", "ready")
            for _ in range(600):
                if os.path.exists(ready):
                    break
                subprocess.run(["sleep", "0.05"])
            self.assertTrue(os.path.exists(ready))
            # Later calls go to it, with the caller's variables of their time.
            self.assertEqual(call("idle", "A B"), "served idle A B w1\n")
            self.assertEqual(call("text", "x", ZV_WORD="w2"), "served text x w2\n")
            # A reply read across the runner's time-out is kept whole.
            self.assertEqual(call("late"), "served late w1\n")
            # A call for another display has a server of its own.
            self.assertEqual(call("idle", DISPLAY=":8"), "started idle\n")
            # A server that has ended is replaced: a call on its own, then served again.
            with open(ready) as f:
                killed = int(f.read())
            os.kill(killed, 9)
            # The kill lands a moment later: a call before it would go to the server.
            for _ in range(600):
                if not running(killed):
                    break
                subprocess.run(["sleep", "0.05"])
            self.assertEqual(call("idle"), "started idle\n")
            for _ in range(600):
                if os.path.exists(ready):
                    break
                subprocess.run(["sleep", "0.05"])
            self.assertEqual(call("idle"), "served idle w1\n")
            for name in os.listdir(serve):
                d = os.path.join(serve, name)
                if os.path.exists(os.path.join(d, "ready")):
                    with open(os.path.join(d, "ready")) as f:
                        os.kill(int(f.read()), 9)


if __name__ == "__main__":
    unittest.main()
