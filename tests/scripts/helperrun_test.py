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


if __name__ == "__main__":
    unittest.main()
