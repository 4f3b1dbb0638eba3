#!/usr/bin/env python3
"""Writes cmake/unity-groups.txt: the engine and test sources the sanitizer and
fuzz trees compile a few at a time as one unit (each unit shares the standard
library's and the test framework's code it instantiates, which the instrumented
compiles spend most of their time on).

Reads the compile commands of a configured sanitizer tree; within a library or
test program, only files compiled with the same command are grouped, only files
without pragmas or target attributes (they would reach the files after them)
or time macros (the unit could never come from the compiler cache),
and only files whose file-scope names and macros (their own and those of the
test headers they include) differ. Each group is then parsed as one unit and
kept only if it compiles; a file that breaks its group is left to compile alone.
  scripts/unity-groups.py [--size N] [--cost S] [--log NINJA-LOG] [--jobs J] BUILD-DIR...
--cost: the most compile seconds a group may add up to, per a ninja log of a
sanitizer tree's build without a cache (the first tree's; files it lacks count
as 8 s).
"""
import argparse
import concurrent.futures as cf
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")
OWN = re.compile(r"^(?:tests/CMakeFiles/(test_\w+)|engine/.+/CMakeFiles/(zv_\w+))\.dir/")
# Reaches past the file's end in a unit, or (the time macros) keeps the
# compiler cache from reusing the unit's object.
ALONE = re.compile(r"#\s*pragma\s+(?!once)|__attribute__\s*\(\(\s*target|\[\[gnu::target|__(DATE|TIME|TIMESTAMP)__")

DECL = [
    re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^\s*#\s*define\s+(\w+)"),
    # Functions and variables at file scope (not indented).
    re.compile(r"^(?!TEST|INSTANTIATE|TYPED_TEST|namespace|using|return|template|static_assert|#|//|\}|\s)"
               r"[\w:<>,\*&\s]*?\b(\w+)\s*(?:\(|=|\[|\{|;)"),
]
INCLUDE = re.compile(r'^#include\s+"([^"]+)"')


def scan(path):
    """A file's own file-scope names and the test headers it includes."""
    names, heads = set(), []
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        return names, heads
    for line in lines:
        m = INCLUDE.match(line)
        if m:
            for inc in (os.path.join(TESTS, m.group(1)), os.path.join(os.path.dirname(path), m.group(1))):
                if os.path.isfile(inc):
                    heads.append(os.path.realpath(inc))
                    break
            continue
        for rx in DECL:
            m = rx.match(line)
            if m:
                names.add(m.group(1))
                break
    return names, heads


def names_of(path):
    """(own names, names of the test headers it includes, at any depth). The
    headers are parsed once in a unit (pragma once): their names clash only
    with another file's own."""
    own, heads = scan(path)
    inherited, seen = set(), set()
    while heads:
        h = heads.pop()
        if h in seen:
            continue
        seen.add(h)
        n, more = scan(h)
        inherited |= n
        heads += more
    return own, inherited


def costs_of(log):
    costs = {}
    try:
        for line in open(log):
            if line.startswith("#"):
                continue
            s, e, _, out, _ = line.rstrip("\n").split("\t")
            costs[out] = (int(e) - int(s)) / 1000.0
    except OSError:
        pass
    return costs


def commands(build):
    """{target: [(source from the root, flags, object, command dir)]} of the
    engine libraries and test programs."""
    progs = {}
    for e in json.load(open(os.path.join(build, "compile_commands.json"))):
        src = os.path.realpath(e["file"])
        rel = os.path.relpath(src, ROOT)
        if not (rel.startswith("engine/") or rel.startswith("tests/") and rel.endswith("_test.cpp")):
            continue
        args = shlex.split(e["command"])
        obj = args[args.index("-o") + 1]
        m = OWN.match(obj)
        if not m or ALONE.search(open(src, encoding="utf-8", errors="replace").read()):
            continue
        flags = []
        skip = False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c"):
                skip = True
                continue
            flags.append(a)
        progs.setdefault(m.group(1) or m.group(2), []).append((rel, [args[0]] + flags, obj, e["directory"]))
    return progs


def parses(flags, cwd, files):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        for rel in files:
            f.write('#include "%s"\n' % os.path.join(ROOT, rel))
        name = f.name
    try:
        r = subprocess.run(flags + ["-fsyntax-only", "-w", name], cwd=cwd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return r.returncode == 0, r.stderr
    finally:
        os.unlink(name)


def plan(entries, size, cap, costs):
    """First-fit groups of files with one command and no shared names."""
    byflags = {}
    for rel, flags, obj, cwd in sorted(entries):
        byflags.setdefault(tuple(flags), []).append((rel, obj, cwd))
    groups = []
    for flags, files in byflags.items():
        open_groups = []
        for rel, obj, cwd in files:
            own, inherited = names_of(os.path.join(ROOT, rel))
            cost = costs.get(obj, 8.0)
            for g in open_groups:
                if (len(g["files"]) < size and g["cost"] + cost <= cap and not (g["own"] & (own | inherited))
                        and not (g["inherited"] & own)):
                    g["files"].append(rel)
                    g["own"] |= own
                    g["inherited"] |= inherited
                    g["cost"] += cost
                    break
            else:
                open_groups.append({"files": [rel], "own": set(own), "inherited": set(inherited),
                                    "cost": cost, "flags": list(flags), "cwd": cwd})
        groups += [g for g in open_groups if len(g["files"]) > 1]
    return groups


def check(g):
    """The group's largest prefix-free subset that parses as one unit."""
    files = list(g["files"])
    while len(files) > 1:
        ok, err = parses(g["flags"], g["cwd"], files)
        if ok:
            return files
        # Drop the file the first error is in, else the last one.
        bad = None
        for rel in files:
            if os.path.join(ROOT, rel) in err.split(": error")[0]:
                bad = rel
                break
        files.remove(bad if bad and bad != files[0] else files[-1])
    return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=4)
    ap.add_argument("--cost", type=float, default=40.0)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--log")
    ap.add_argument("builds", nargs="+")
    a = ap.parse_args()
    costs = costs_of(a.log or os.path.join(a.builds[0], ".ninja_log"))
    progs = {}
    for b in a.builds:
        for t, entries in commands(b).items():
            progs.setdefault(t, entries)  # the first tree that builds a program checks it
    todo = []
    for t in sorted(progs):
        for g in plan(progs[t], a.size, a.cost, costs):
            todo.append((t, g))
    with cf.ThreadPoolExecutor(a.jobs) as ex:
        results = list(ex.map(lambda tg: (tg[0], check(tg[1])), todo))
    out = os.path.join(ROOT, "cmake", "unity-groups.txt")
    with open(out, "w") as f:
        f.write("# Written by scripts/unity-groups.py: sources the sanitizer and fuzz trees compile\n"
                "# as one unit, a line each (target: files). Files not listed compile alone.\n")
        for t, files in results:
            if len(files) > 1:
                f.write("%s: %s\n" % (t, " ".join(files)))
    grouped = sum(len(f) for _, f in results if len(f) > 1)
    total = sum(len(e) for e in progs.values())
    print("%d of %d sources in %d groups" % (grouped, total, sum(len(f) > 1 for _, f in results)))


if __name__ == "__main__":
    sys.exit(main())
