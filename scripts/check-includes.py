#!/usr/bin/env python3
"""Holds every #include in engine/ and gui/ to the folder table in cmake/layers.txt.

A file in engine/<folder> may include headers of its own folder and of the
folders the table lets it use, directly or through what those use; it never
includes a gui/ header. A file in gui/<folder> may include the engine folders
its line names, and only those ("engine": all of them), and the gui folders
listed above it. A folder may be split into rooms, rows "folder/room" listed
before the folder's own row: a file in engine/<folder>/<room> belongs to the
room's row, and a gui line naming the folder may use all its rooms.
The links an engine folder's CMakeLists.txt adds to other folder libraries
(target_link_libraries naming zv_<folder>) are held to the same table.
Pairs named in cmake/layers-exceptions.txt are let through for now; a pair
there that no include or link needs any more is an error too, so the list
only shrinks.

    scripts/check-includes.py [--root DIR]

Exit status 0 when every include is allowed, 1 when one is not (each is
listed), 2 when the table or the exceptions cannot be read.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".inc", ".c", ".cc", ".cpp", ".rc")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LINE_RE = re.compile(r"^([a-z0-9_]+(?:/[a-z0-9_]+)?)\s*:(.*)$")
LINK_RE = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)


class TableError(Exception):
    pass


def strip_comment(line):
    return line.split("#", 1)[0].strip()


class Table:
    """The folder table: engine folders in order, gui folders bottom up."""

    def __init__(self, path):
        self.path = path
        self.engine = []  # engine folder names, in table order
        self.gui = []  # gui folder names (without "gui/"), bottom up
        self.uses = {}  # folder key -> names its line lists
        errors = []
        with open(path, encoding="utf-8") as f:
            for n, raw in enumerate(f, 1):
                line = strip_comment(raw)
                if not line:
                    continue
                m = LINE_RE.match(line)
                if not m:
                    errors.append(f"{path}:{n}: not 'folder: folders it uses'")
                    continue
                key, uses = m.group(1), m.group(2).split()
                if key in self.uses:
                    errors.append(f"{path}:{n}: {key} is listed twice")
                    continue
                if key.startswith("gui/"):
                    for u in uses:
                        if u != "engine" and u not in self.engine and u not in self.gui_keys():
                            errors.append(f"{path}:{n}: {key} names {u}, which is not listed above it")
                    self.gui.append(key[4:])
                else:
                    if self.gui:
                        errors.append(f"{path}:{n}: engine folder {key} is listed after the gui folders")
                    if "/" in key and key.split("/")[0] in self.engine:
                        errors.append(f"{path}:{n}: room {key} is listed after its folder's row")
                    for u in uses:
                        if u not in self.engine:
                            errors.append(f"{path}:{n}: {key} names {u}, which is not an engine folder listed above it")
                    self.engine.append(key)
                self.uses[key] = uses
        if errors:
            raise TableError("\n".join(errors))
        self.allowed = {}
        for f in self.engine:
            self.allowed[f] = self._closure(self.uses[f])
        for i, g in enumerate(self.gui):
            key = "gui/" + g
            # The engine folders a gui line names, not what those use in turn.
            engine = set()
            for u in self.uses[key]:
                if u == "engine":
                    engine.update(self.engine)
                elif u in self.engine:
                    engine.add(u)
                    engine.update(self.rooms(u))
            # A gui folder uses the engine it names and every gui folder above it.
            self.allowed[key] = engine | {"gui/" + h for h in self.gui[:i]}

    def rooms(self, folder):
        """The rows of a folder's rooms ("folder/room")."""
        return [f for f in self.engine if f.startswith(folder + "/")]

    def target(self, name):
        """The row of a library name without its zv_ ("viewmodel_graph": viewmodel/graph)."""
        for f in self.engine:
            if f.replace("/", "_") == name:
                return f
        return name

    def gui_keys(self):
        return ["gui/" + g for g in self.gui]

    def _closure(self, uses):
        out = set()
        todo = list(uses)
        while todo:
            u = todo.pop()
            if u in out:
                continue
            out.add(u)
            todo.extend(self.uses.get(u, []))
        return out

    def folders(self):
        return self.engine + self.gui_keys()


def read_exceptions(path, table):
    """Pairs (from, to) let through for now, with the line that names each."""
    pairs = {}
    if not os.path.exists(path):
        return pairs
    errors = []
    known = set(table.folders())
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = strip_comment(raw)
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                errors.append(f"{path}:{n}: not 'folder used-folder'")
                continue
            unknown = [p for p in parts if p not in known]
            for p in unknown:
                errors.append(f"{path}:{n}: {p} is not a folder of the table")
            if not unknown and parts[0] in table.engine and parts[1].startswith("gui/"):
                errors.append(f"{path}:{n}: the engine never uses gui/; no exception lets it")
            pairs[tuple(parts)] = n
    if errors:
        raise TableError("\n".join(errors))
    return pairs


def folder_of(root, path, table=None):
    """(side, folder key) of a file under root, or None outside engine/ and gui/.
    A file in a room of an engine folder belongs to the room's row."""
    rel = os.path.relpath(path, root).split(os.sep)
    if len(rel) < 3 or rel[0] not in ("engine", "gui"):
        return None
    if rel[0] == "gui":
        return rel[0], "gui/" + rel[1]
    if table is not None and len(rel) >= 4 and rel[1] + "/" + rel[2] in table.uses:
        return rel[0], rel[1] + "/" + rel[2]
    return rel[0], rel[1]


def resolve(root, src, side, kind, name):
    """The file under root an include names, or None for a header from outside."""
    candidates = []
    if kind == '"':
        candidates.append(os.path.join(os.path.dirname(src), name))
    roots = ["engine", "gui"] if side == "engine" else ["gui", "engine"]
    candidates += [os.path.join(root, r, name) for r in roots]
    candidates.append(os.path.join(root, name))  # "engine/..." or "gui/..."
    for c in candidates:
        if os.path.isfile(c):
            return os.path.normpath(c)
    return None


def check(root, table_path=None, exceptions_path=None, out=sys.stdout):
    """Checks the tree at root; returns the exit status."""
    table_path = table_path or os.path.join(root, "cmake", "layers.txt")
    exceptions_path = exceptions_path or os.path.join(root, "cmake", "layers-exceptions.txt")
    try:
        table = Table(table_path)
        exceptions = read_exceptions(exceptions_path, table)
    except (OSError, TableError) as e:
        print(e, file=out)
        return 2

    errors = []
    for side in ("engine", "gui"):
        base = os.path.join(root, side)
        if not os.path.isdir(base):
            continue
        listed = table.engine if side == "engine" else table.gui
        for d in sorted(os.listdir(base)):
            if os.path.isdir(os.path.join(base, d)) and d not in listed:
                errors.append(f"{side}/{d}/: folder not in {os.path.relpath(table_path, root)}")
            rooms = table.rooms(d) if side == "engine" else []
            if not rooms or not os.path.isdir(os.path.join(base, d)):
                continue
            # A folder split into rooms keeps its sources in them.
            for e in sorted(os.listdir(os.path.join(base, d))):
                if os.path.isdir(os.path.join(base, d, e)):
                    if f"{d}/{e}" not in rooms:
                        errors.append(f"{side}/{d}/{e}/: room not in {os.path.relpath(table_path, root)}")
                elif e.endswith(SOURCE_SUFFIXES):
                    errors.append(f"{side}/{d}/{e}: {d} is split into rooms; the file belongs in one")

    used_exceptions = {}
    for side in ("engine", "gui"):
        base = os.path.join(root, side)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE_SUFFIXES):
                    continue
                src = os.path.join(dirpath, fn)
                where = folder_of(root, src, table)
                if where is None or where[1] not in table.allowed:
                    continue
                me = where[1]
                with open(src, encoding="utf-8", errors="replace") as f:
                    lines = f.readlines()
                for n, line in enumerate(lines, 1):
                    m = INCLUDE_RE.match(line)
                    if not m:
                        continue
                    target = resolve(root, src, side, m.group(1), m.group(2))
                    if target is None:
                        continue
                    to = folder_of(root, target, table)
                    if to is None or to[1] == me:
                        continue
                    rel = os.path.relpath(src, root)
                    inc = m.group(2)
                    if side == "engine" and to[0] == "gui":
                        why = f"the engine never includes gui/ headers ({inc})"
                    elif to[1] not in table.folders():
                        why = f"{inc} is in {to[1]}, which is not in the table"
                    elif to[1] in table.allowed[me]:
                        continue
                    elif side == "gui" and to[0] == "gui":
                        why = f"{me} may not use {to[1]}, which is listed below it ({inc})"
                    else:
                        why = f"{me} may not use {to[1]} ({inc})"
                    if (me, to[1]) in exceptions:
                        used_exceptions.setdefault((me, to[1]), []).append(f"{rel}:{n}")
                        continue
                    errors.append(f"{rel}:{n}: {why}")

    # Links to other folder libraries beyond what zv_engine_folder takes from the table.
    for f in table.engine:
        cml = os.path.join(root, "engine", *f.split("/"), "CMakeLists.txt")
        if not os.path.isfile(cml):
            continue
        with open(cml, encoding="utf-8") as fh:
            text = fh.read()
        for m in LINK_RE.finditer(text):
            n = text.count("\n", 0, m.start()) + 1
            args = " ".join(strip_comment(l) for l in m.group(1).split("\n")).split()
            for to in re.findall(r"\bzv_([a-z0-9_]+)\b", " ".join(args[1:])):
                to = table.target(to)
                if to == f or to in table.allowed[f]:
                    continue
                rel = os.path.relpath(cml, root)
                if (f, to) in exceptions:
                    used_exceptions.setdefault((f, to), []).append(f"{rel}:{n}")
                    continue
                errors.append(f"{rel}:{n}: {f} may not link zv_{to.replace('/', '_')}")

    rel_exc = os.path.relpath(exceptions_path, root)
    for pair, n in sorted(exceptions.items(), key=lambda kv: kv[1]):
        if pair not in used_exceptions:
            errors.append(f"{rel_exc}:{n}: {pair[0]} no longer uses {pair[1]}: delete the line")
    for pair, places in sorted(used_exceptions.items()):
        print(f"allowed for now ({rel_exc}): {pair[0]} -> {pair[1]}: {', '.join(places)}", file=out)
    for e in errors:
        print(e, file=out)
    if errors:
        print(f"{len(errors)} include(s) break the folder table", file=out)
        return 1
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--root", default=here, help="the checkout (default: this script's)")
    p.add_argument("--table", help="the folder table (default ROOT/cmake/layers.txt)")
    p.add_argument("--exceptions", help="the allow-list (default ROOT/cmake/layers-exceptions.txt)")
    a = p.parse_args(argv)
    return check(os.path.abspath(a.root), a.table, a.exceptions)


if __name__ == "__main__":
    sys.exit(main())
