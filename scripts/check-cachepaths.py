#!/usr/bin/env python3
"""The compiler-cache path check: no compile command of a build tree holds
the checkout's path where the cache cannot make it relative, so that a clone
at another path is served the same objects. The cache (CCACHE_BASEDIR, the
checkout) rewrites the compiler's path arguments: include folders, the
source, the output and dependency files. A define, any other option, or a
source the build writes into the tree that names the checkout (a unit
including its files by absolute paths) makes every such object miss. The
tree's own path files (cmake/testpaths.cmake, engine/features) are the
exceptions: one object each.

  scripts/check-cachepaths.py --root DIR BUILD-DIR...
"""

import argparse
import json
import os
import shlex
import sys

# Options whose next argument is a path the cache rewrites.
PATH_OPTIONS = {"-I", "-isystem", "-iquote", "-idirafter", "-include", "-imacros", "-o", "-MF", "-MT", "-MQ", "-c"}
# The same, joined to their path.
JOINED = ("-I", "-isystem", "-iquote", "-idirafter")
# Sources written into a tree that hold its paths on purpose.
PATH_SOURCES = ("testpaths/testpaths.cpp", "engine/nnrtdir.cpp")
HEADERS = (".h", ".hpp", ".inc")


def command_args(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def held_args(entry, root):
    """The arguments of a compile command that hold root and are not paths."""
    args = command_args(entry)
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    out = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in PATH_OPTIONS:
            skip = True
            continue
        if root not in a:
            continue
        if any(a.startswith(j) for j in JOINED):
            continue
        if os.path.normpath(os.path.join(entry["directory"], a)) == source:
            continue
        out.append(a)
    return out


def holds(path, root):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return root in f.read()
    except OSError:
        return False


def check(root, trees, out=sys.stdout):
    root = os.path.realpath(root)
    problems = []
    for tree in trees:
        tree = os.path.realpath(tree)
        db = os.path.join(tree, "compile_commands.json")
        if not os.path.exists(db):
            problems.append(f"{tree}: no compile_commands.json (configure the tree first)")
            continue
        with open(db, encoding="utf-8") as f:
            entries = json.load(f)
        written = set()
        for e in entries:
            source = os.path.realpath(os.path.join(e["directory"], e["file"]))
            rel = os.path.relpath(source, root)
            for a in held_args(e, root):
                problems.append(f"{rel}: its compile command holds the checkout's path: {a}")
            if source.startswith(tree + os.sep):
                written.add(source)
        for dirpath, dirs, files in os.walk(tree):
            dirs[:] = [d for d in dirs if d != "CMakeFiles"]
            written.update(os.path.join(dirpath, n) for n in files if n.endswith(HEADERS))
        for path in sorted(written):
            inside = os.path.relpath(path, tree)
            if inside in PATH_SOURCES or not holds(path, root):
                continue
            problems.append(f"{os.path.relpath(path, root)}: written by the build, names the checkout's path")
    for p in problems:
        print(p, file=out)
    if problems:
        print(f"{len(problems)} compile(s) the compiler cache cannot share between clones at other paths "
              "(give a path to the tests through support/testpaths.h, not a define)", file=out)
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("trees", nargs="+")
    a = ap.parse_args()
    return check(a.root, a.trees)


if __name__ == "__main__":
    sys.exit(main())
