#!/usr/bin/env python3
"""The function-length check: no function of the window code (gui/) or of
the view models (engine/viewmodel/) runs over 80 lines, save those listed in
scripts/long-functions.txt, and none of those grows past its listed length.
An entry whose function is gone, back within the limit or shorter than
listed fails too (the list only shrinks: remove or lower it).

  scripts/check-lengths.py [--root DIR] [--list]

Lengths are counted as scripts/guiscan.py counts them: from the first line
of a function's header to its closing brace, lambdas and local classes in
the function that holds them. The list names a function by its file's name
(not its folder) and its name: "LINES FILE FUNCTION"."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiscan  # noqa: E402

ROOTS = ("gui", "engine/viewmodel")
LIMIT = 80
LIST = "scripts/long-functions.txt"


def read_list(path):
    """{(file name, function): lines} of the list at path (none: empty)."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3 or not parts[0].isdigit():
                raise ValueError(f"{path}:{n}: not LINES FILE FUNCTION: {line}")
            out[(parts[1], parts[2])] = int(parts[0])
    return out


def long_functions(root, limit=LIMIT):
    """(path, first line, name, lines) of each function over limit lines."""
    out = []
    for f in guiscan.scan(root, ROOTS, limit):
        for name, first, _, n in f["funcs"]:
            if n > limit:
                out.append((f["rel"], first, name, n))
    return out


def check(root, out=sys.stdout, listed=None, limit=LIMIT):
    if listed is None:
        listed = read_list(os.path.join(root, LIST))
    errors = []
    used = set()
    for rel, first, name, n in long_functions(root, limit):
        key = (os.path.basename(rel), name)
        allowed = listed.get(key)
        if allowed is None:
            errors.append(f"{rel}:{first}: {name} runs {n} lines, over {limit}; break it into named steps")
            continue
        used.add(key)
        if n > allowed:
            errors.append(f"{rel}:{first}: {name} runs {n} lines, more than the {allowed} listed in {LIST}; "
                          "break it into named steps")
        elif n < allowed:
            errors.append(f"{rel}:{first}: {name} runs {n} lines, fewer than the {allowed} listed; "
                          f"lower its entry in {LIST}")
    for key in sorted(set(listed) - used):
        errors.append(f"{LIST}: {key[0]} {key[1]} ({listed[key]} lines) is no longer over {limit} lines "
                      "or no longer there; remove it")
    for e in errors:
        print(e, file=out)
    return 1 if errors else 0

def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--list", action="store_true", help="print the functions over the limit in the list's form")
    a = ap.parse_args(argv)
    if a.list:
        for rel, _, name, n in sorted(long_functions(a.root), key=lambda r: (-r[3], r[0], r[2])):
            print(f"{n} {os.path.basename(rel)} {name}")
        return 0
    return check(a.root)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
