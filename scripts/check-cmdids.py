#!/usr/bin/env python3
"""Holds the code of engine/ and gui/ to the one command-id table, engine/commands/cmdids.h.

A fixed command id is written as its name from the table, never as a number:
- no decimal literal from 40000 to 40999 (the fixed menu and context-menu
  commands) and none from 30000 to 30999 (the executor's keyboard-only
  commands) anywhere in the code outside the table;
- no number as the command of a call to the dispatchers (RegisterMenuCommand,
  DoMenuCommand, RegisterControlCommand, DoControlCommand, ... and WM_COMMAND
  messages) and none as the command of a key action row (engine/commands/keyacts.cpp);
  there the executor's panel and play-bar ids below 30000 count too.
Comments and string literals are not code. Tests, fixtures and data files are
not looked at. An executor id below 30000 elsewhere (a handler table, a switch)
cannot be told from any other number; the table and review hold those. A number in those ranges that is not a command id is let
through by EXCEPTIONS below, by file and value; an exception that no longer
matches is an error too, so the list only shrinks.

The codes of the windows' test doors (IDT_ names, from ID_TEST_DOOR_FIRST to
ID_TEST_DOOR_LAST) are named in the same table and held the same way: no
number of that range in gui/ (the menu ranges that share its numbers are
written by their bounds' names).

The table itself is checked: one "#define NAME VALUE" a line, no name twice, no
command id twice (bounds, the names ending in _FIRST or _LAST, may share a
value with a command), every command in a class of ids, and
engine/commands/cmdnames.cpp naming exactly its commands, in its order.

    scripts/check-cmdids.py [--root DIR]

Exit status 0 when the code holds to the table, 1 when it does not (each
place is listed), 2 when the table cannot be read.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import srcscan  # noqa: E402
from srcscan import code_only  # noqa: E402

TABLE = "engine/commands/cmdids.h"
NAMES = "engine/commands/cmdnames.cpp"
KEY_ACTIONS = "engine/commands/keyacts.cpp"
ROOTS = ("engine", "gui")
SUFFIXES = (".h", ".hpp", ".inl", ".inc", ".c", ".cc", ".cpp", ".rc")

# Numbers of the checked ranges that are not command ids: (file, value) -> why.
EXCEPTIONS = {
    ("engine/foundation/rrand48.cpp", 40014): "multiplier of the combined random generator",
    ("engine/foundation/rrand48.cpp", 40692): "multiplier of the combined random generator",
    ("engine/tracking/matchkern.cpp", 30000): "pixels of match rows between two flushes",
    ("engine/uitext/menutree.h", 40000): "first id of the language files' menu texts (uitext cannot include commands/)",
    ("gui/app/carrier.h", 40079): "the carriers' window id in the view-configuration cache",
    ("gui/views/axisctl.h", 40611): "the constrained points view's window id in the view-configuration cache",
}

# (first, last, what, the folder it holds in; "" everywhere).
RANGES = ((40000, 40999, "a fixed menu command id", ""), (30000, 30999, "a keyboard-only executor command id", ""),
          (51200, 51999, "a test-door code or a menu range's id", "gui/"))
# Classes of command ids in the table.
CLASSES = ((1, 29999), (30000, 30999), (40001, 40999))
# The test doors' codes: named in the table, not commands.
TEST_DOOR_PREFIX = "IDT_"
TEST_DOORS = (51200, 51999)

NUMBER_RE = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
DEFINE_RE = re.compile(r"^#define\s+(\w+)\s+(\d+)(\s*//.*)?$")
ROW_RE = re.compile(r"^\s*ROW\((\w+)\),\s*$")
# Calls whose first argument, or whose second after the document, is a command.
FIRST_ARG_RE = re.compile(
    r"\b(?:RegisterControlCommand|HasControlCommand|RegisterMenuCommand|HasMenuHandler|ServeMenuRange)\s*\(\s*(\d+)")
SECOND_ARG_RE = re.compile(
    r"\b(?:DoControlCommand|DoMenuCommand|SendMenuCommand|SendCommand)\s*\([^,()]*,\s*(\d+)")
WM_COMMAND_RE = re.compile(r"\bWM_COMMAND\s*,\s*(?:MAKEWPARAM\s*\(\s*)?(\d+)")
KEY_ROW_RE = re.compile(r'\{\s*"(?:[^"\\]|\\.)*"\s*,\s*(\d+)\s*,\s*-?\d+\s*\}')


class TableError(Exception):
    pass

def read_table(root):
    """The table's (name, value) lines in order; raises TableError."""
    path = os.path.join(root, TABLE)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise TableError(f"{TABLE}: {e.strerror}")
    rows, errors, seen = [], [], {}
    for n, line in enumerate(lines, 1):
        s = line.strip()
        if not s or s.startswith("//") or s == "#pragma once":
            continue
        m = DEFINE_RE.match(s)
        if not m:
            errors.append(f"{TABLE}:{n}: not '#define NAME VALUE'")
            continue
        name, value = m.group(1), int(m.group(2))
        if name in seen:
            errors.append(f"{TABLE}:{n}: {name} is named twice (first on line {seen[name]})")
            continue
        seen[name] = n
        rows.append((name, value, n))
    if errors:
        raise TableError("\n".join(errors))
    return rows


def is_bound(name):
    return name.endswith("_FIRST") or name.endswith("_LAST")


def check_table(root, rows):
    """Errors of the table and of the name list."""
    errors, by_value = [], {}
    for name, value, n in rows:
        if is_bound(name):
            continue
        if name.startswith(TEST_DOOR_PREFIX):
            if not TEST_DOORS[0] <= value <= TEST_DOORS[1]:
                errors.append(f"{TABLE}:{n}: {name} {value} is outside the test doors' codes")
        elif not any(lo <= value <= hi for lo, hi in CLASSES):
            errors.append(f"{TABLE}:{n}: {name} {value} is in no class of command ids")
        if value in by_value:
            errors.append(f"{TABLE}:{n}: {name} has the id of {by_value[value]} ({value})")
        else:
            by_value[value] = name
    commands = [name for name, _, _ in rows if not is_bound(name) and not name.startswith(TEST_DOOR_PREFIX)]
    path = os.path.join(root, NAMES)
    try:
        with open(path, encoding="utf-8") as f:
            named = [m.group(1) for m in map(ROW_RE.match, f.read().splitlines()) if m]
    except OSError as e:
        return errors + [f"{NAMES}: {e.strerror}"]
    if named != commands:
        missing = [c for c in commands if c not in named]
        extra = [c for c in named if c not in commands]
        if missing:
            errors.append(f"{NAMES}: names no row for " + ", ".join(missing[:10]))
        if extra:
            errors.append(f"{NAMES}: names what {TABLE} does not: " + ", ".join(extra[:10]))
        if not missing and not extra:
            errors.append(f"{NAMES}: its rows are not in the order of {TABLE}")
    return errors


def source_files(root):
    return srcscan.source_files(root, ROOTS, SUFFIXES)


def check(root, out=sys.stdout, exceptions=None):
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    try:
        rows = read_table(root)
    except TableError as e:
        print(e, file=out)
        return 2
    errors = check_table(root, rows)
    names = {}
    for name, value, _ in rows:
        if not is_bound(name):
            names.setdefault(value, name)
    used = set()

    def report(rel, code, pos, value, what):
        line = code.count("\n", 0, pos) + 1
        name = names.get(value)
        hint = f"; write {name}" if name else ""
        errors.append(f"{rel}:{line}: {value} is {what}{hint}")

    for rel, path in source_files(root):
        if rel == TABLE:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            code = code_only(f.read())
        flagged = set()
        for m in NUMBER_RE.finditer(code):
            value = int(m.group(1))
            for lo, hi, what, where in RANGES:
                if lo <= value <= hi and rel.startswith(where):
                    if (rel, value) in exceptions:
                        used.add((rel, value))
                    else:
                        report(rel, code, m.start(1), value, what)
                        flagged.add(m.start(1))
        calls = [FIRST_ARG_RE, SECOND_ARG_RE, WM_COMMAND_RE] + ([KEY_ROW_RE] if rel == KEY_ACTIONS else [])
        for pattern in calls:
            for m in pattern.finditer(code):
                value = int(m.group(1))
                if m.start(1) in flagged or value < 1000:
                    continue  # below 1000: the system's dialog ids (IDOK, ...)
                report(rel, code, m.start(1), value, "a command id written as a number")
    return srcscan.report("check-cmdids.py", errors, exceptions, used, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    sys.exit(check(os.path.abspath(args.root)))


if __name__ == "__main__":
    main()
