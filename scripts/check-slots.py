#!/usr/bin/env python3
"""Holds the code of engine/ and gui/ to the named slots of the scene database.

Numbers stored in scene files or sent to clients are named once:
- no decimal literal as a slot argument of a database call: the table (the
  first index of a path) or the attribute of a row (the third; the second
  for a path into table 0, the scene's own attributes), in the path calls
  of SceneDb (GetInt, SetValue, GetSafeType, DeleteItems, ...), of the row
  readers (RowRead(db, table, row), TrackerRow(...).Int(attr, dflt), ...)
  and of the phase overlay helpers (TypeAt, StoredInt, PutDouble, ...).
  Row numbers and list elements are data, not slots;
- no user-interface event kind written as a number (the kind of a
  NotifyUiEvent call);
- no enum block restated: a name defined in one of the headers that name
  the stored numbers (HEADERS below) is not defined again elsewhere, and a
  UIEV_ name is defined only in engine/commands/uievents.h;
- no file-local database reader: a small function over SceneDb or SceneDoc
  whose whole body is a path read and whose name says only what is read
  (Rows, IntOr, ShotInt, ListCount, ...); the typed rows of
  engine/scenedb/typedrows.h or a named reader answer it. A file that must
  keep one is let through by READER_EXCEPTIONS below, which only shrinks;
- no preference read or written by number: the id of PrefInt, PrefDouble,
  PrefString, their setters, and the colour index of PrefColor, PrefColorRef,
  PrefPen, PrefBrush and SetPrefColor is a PREF_ or PREFCOLOR_ name;
- direct slot calls (the path calls above with a table for a first index)
  per folder only fall: scripts/slot-calls.txt holds each folder's reads and
  writes, and a folder with more is an error. --update-counts rewrites the
  table from the code (do it when the counts fell).
Comments and string literals are not code; the database itself
(engine/scenedb/) may use its numbers. Tests are not looked at. A place that
must keep a number is let through by EXCEPTIONS below, by file and number;
an exception that no longer matches is an error too, so the list only
shrinks.

    scripts/check-slots.py [--root DIR] [--count] [--update-counts]

--count also prints how many files still define their own database readers
and the direct slot calls per folder.

Exit status 0 when the code holds, 1 when it does not (each place is listed).
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import srcscan  # noqa: E402
from srcscan import code_only  # noqa: E402

ROOTS = ("engine", "gui")
SUFFIXES = (".h", ".hpp", ".inl", ".inc", ".c", ".cc", ".cpp")
SKIP = ("engine/scenedb/",)
# Headers that name the stored numbers.
HEADERS = (
    "engine/scenedb/schema.h",
    "engine/scenedb/objattr.h",
    "engine/scenedb/shotattr.h",
    "engine/scenedb/rowattr.h",
    "engine/commands/uievents.h",
)
UIEV_HOME = "engine/commands/uievents.h"

# Path calls: the index of the first path argument.
PATH_CALLS = {
    "GetInt": 0, "GetDouble": 0, "GetLongId": 0, "GetSafeType": 0, "GetType": 0, "GetCount": 0,
    "GetSafeCount": 0, "GetLen": 0, "GetNode": 0, "MakeNode": 0, "PeekInt": 0, "SwapItems": 0,
    "InsertItem5": 0,
    "SetInt": 1, "SetDouble": 1, "SetLongId": 1, "SetVector": 1, "SetChar": 1, "SetString": 1,
    "GetString": 1, "PutNode": 1, "InsertItems": 1, "DeleteItems": 1, "DeleteItems5": 1,
    "FindScratch": 1, "GetScratchValue": 1, "AddScratch": 1,
    "GetStringBuf": 2, "GetElemAddr": 2, "GetDatumAddr": 2, "SetScratchValue": 2,
    "GetValue": 3, "SetValue": 3, "GetValue5": 3, "SetValue5": 3, "SetListDefault": 3,
    "GetListDefault": 3, "MakeList": 3,
}
# Row readers: RowRead(db, table, row) names a table; the reads of a row
# reader name an attribute first.
TABLE_CALLS = {"RowRead": 1, "TableRow": 1, "SceneTableAt": 1, "TableRows": 1, "RowExists": 1}
ROW_READS = ("Int", "Dbl", "Value", "Attr", "Type", "Vec", "Pt", "LongId", "ListCount", "NodeCount", "Elem", "IntAt",
             "Text")
ROW_TYPES = ("RowRead", "TableRow", "TrackerRow", "ObjectRow", "ShotRow", "MeshRow", "LiteRow", "PhaseRow",
             "TrkRowRead")
# The phase overlay helpers (an attribute of the phase row first).
PHASE_CALLS = ("TypeAt", "NodeAt", "StoredInt", "StoredDouble", "PutInt", "PutDouble", "EmptySlot")

# Tables whose rows have named attributes.
ROW_TABLES = ("A_SHOT", "A_TRACKER", "A_OBJECT", "A_MESH", "A_EXTRA", "A_LITE", "A_SPLINE", "A_PREPSET", "A_FLEX",
              "A_CURVE", "A_PHASE", "A_NOTE")
ROW_TABLE_NUMBERS = (1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15)
TABLE_NAME_RE = re.compile(r"A_(?:SCENE|SHOT|TRACKER|OBJECT|MESH|EXTRA|LITE|BLIP|SPLINE|SPLINK|PREPSET|FLEX|CURVE|"
                           r"CURVEAUX|PHASE|NOTE)")
TABLE_ARG_RE = re.compile(r"(?<![\w.>])(\w+)\s*\((?=[^;{}]*\bA_[A-Z]+\s*,)")

# Numbers that must stay: (file, number) -> why.
EXCEPTIONS = {}
# Files that keep their own database readers: file -> why.
READER_EXCEPTIONS = {}

# Preference readers and writers: the index of the id argument.
PREF_CALLS = {"PrefInt": 0, "PrefDouble": 0, "PrefString": 0, "SetPrefInt": 0, "SetPrefDouble": 0,
              "SetPrefString": 0, "PrefColor": 0, "PrefColorRef": 0, "PrefPen": 0, "PrefBrush": 0,
              "SetPrefColor": 0}
PREF_RE = re.compile(r"(?<![\w.>:])(" + "|".join(sorted(PREF_CALLS)) + r")\s*\(")
# The checked-in table of direct slot calls per folder.
COUNTS_FILE = "scripts/slot-calls.txt"
# Path calls that only read.
READ_CALLS = {n for n in PATH_CALLS if n.startswith(("Get", "Peek", "Find"))}

NUMBER = re.compile(r"\d+")
CALL_RE = re.compile(r"(?<![\w])(" + "|".join(sorted(PATH_CALLS) + sorted(TABLE_CALLS)) + r")\s*\(")
UIEV_CALL_RE = re.compile(r"(?<![\w])(?:NotifyUiEvent|NotifyWindowEvent|NotifySnoopers)\s*\(")
PHASE_RE = re.compile(r"(?<![\w])(" + "|".join(PHASE_CALLS) + r")\s*\(")
READ_RE = re.compile(r"\b(" + "|".join(ROW_TYPES) + r")\s*\(")
ENUM_RE = re.compile(r"\benum\b[^{;()]*\{([^{}]*)\}")
ENUMERATOR_RE = re.compile(r"(?:^|,)\s*([A-Z][A-Z0-9_]*)\s*(?==|,|$)")
# constexpr int32_t A = 1, B = 2; and #define A 1
CONSTEXPR_RE = re.compile(r"\bconstexpr\s+[\w:]+\s+([A-Z][A-Z0-9_]*\s*=[^;]*);")
CONST_NAME_RE = re.compile(r"(?:^|,)\s*([A-Z][A-Z0-9_]*)\s*=")
DEFINE_NAME_RE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Z][A-Z0-9_]*)[ \t]+\S", re.M)

def call_args(code, i):
    """The top-level arguments of the call whose '(' ends just before i, with
    the offset of each; None when the call is not closed."""
    depth, start, out = 0, i, []
    while i < len(code):
        ch = code[i]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                out.append((code[start:i], start))
                return out
            depth -= 1
        elif ch == "," and depth == 0:
            out.append((code[start:i], start))
            start = i + 1
        i += 1
    return None


def path_literals(path, call):
    """(offset, number, call) of the literal slots of a path: the table, and
    the attribute of a row of a table whose rows have named attributes (the
    second index for table 0). Rows, list elements and the frames of the blip
    table are data."""
    found = []
    table = path[0][0].strip()
    if table in ("0", "A_SCENE"):
        slots = (0, 1)
    elif table in ROW_TABLES or literal(table) in ROW_TABLE_NUMBERS:
        slots = (0, 2)
    else:
        slots = (0,)
    for k in slots:
        if k < len(path) and (n := literal(path[k][0])) is not None:
            found.append((path[k][1], n, call))
    return found


def literal(arg):
    """The number a plain decimal argument is, else None."""
    s = arg.strip()
    return int(s) if NUMBER.fullmatch(s) else None


def slot_literals(code):
    """(offset, number, call) of each decimal literal in a slot argument."""
    found = []
    for m in CALL_RE.finditer(code):
        name = m.group(1)
        member = code[m.start() - 2:m.start()].endswith((".", "->"))
        if member and name in TABLE_CALLS:
            continue
        args = call_args(code, m.end())
        if not args or any(a.strip().startswith(("\"", "'")) for a, _ in args):
            continue  # a text key: a settings entry, not a path
        if name in TABLE_CALLS:
            at = TABLE_CALLS[name]
            if len(args) > at and (n := literal(args[at][0])) is not None:
                found.append((args[at][1], n, name))
            continue
        path = args[PATH_CALLS[name]:]
        if not path:
            continue
        table = path[0][0].strip()
        if not member and not TABLE_NAME_RE.fullmatch(table):
            continue  # a function of that name that takes no path
        found += path_literals(path, name)
    # A named table, a row and an attribute passed on to any other call:
    # FbxExportKeyedColor(job, curve, A_TRACKER, t, 76).
    for m in TABLE_ARG_RE.finditer(code):
        if CALL_RE.match(code, m.start()):
            continue
        args = call_args(code, m.end())
        if not args:
            continue
        for k, (a, _) in enumerate(args):
            if TABLE_NAME_RE.fullmatch(a.strip()):
                # A 0 there is as often a flag or a first index as an attribute.
                found += [f for f in path_literals(args[k:], m.group(1)) if f[0] != args[k][1] and f[1] > 0]
    for m in PHASE_RE.finditer(code):
        if code[m.start() - 1:m.start()] == ".":
            continue
        args = call_args(code, m.end())
        if args and (n := literal(args[0][0])) is not None:
            found.append((args[0][1], n, m.group(1)))
    # Reads of a row reader made in place: TrackerRow(doc, t).Int(20, 0).
    for m in READ_RE.finditer(code):
        args = call_args(code, m.end())
        if args is None:
            continue
        end = args[-1][1] + len(args[-1][0]) + 1
        r = re.match(r"\s*\.\s*(" + "|".join(ROW_READS) + r")\s*(?:<[^>]*>)?\s*\(", code[end:])
        if not r:
            continue
        read = call_args(code, end + r.end())
        if read and read[0][0].strip() and (n := literal(read[0][0])) is not None:
            found.append((read[0][1], n, m.group(1) + "." + r.group(1)))
    return found


def pref_literals(code):
    """(offset, number, call) of each preference id or colour index written
    as a number."""
    found = []
    for m in PREF_RE.finditer(code):
        args = call_args(code, m.end())
        at = PREF_CALLS[m.group(1)]
        if args and len(args) > at and (n := literal(args[at][0])) is not None:
            found.append((args[at][1], n, m.group(1)))
    return found


def direct_calls(code):
    """(reads, writes): the path calls whose first index is a table."""
    reads = writes = 0
    for m in CALL_RE.finditer(code):
        name = m.group(1)
        if name not in PATH_CALLS:
            continue
        args = call_args(code, m.end())
        if not args or len(args) <= PATH_CALLS[name]:
            continue
        table = args[PATH_CALLS[name]][0].strip()
        if TABLE_NAME_RE.fullmatch(table) or NUMBER.fullmatch(table):
            if name in READ_CALLS:
                reads += 1
            else:
                writes += 1
    return reads, writes


def folder_of(rel):
    return "/".join(rel.split("/")[:2])


def read_counts(root):
    """folder -> (reads, writes) of the checked-in table; None without one."""
    path = os.path.join(root, COUNTS_FILE)
    if not os.path.isfile(path):
        return None
    out = {}
    with open(path, encoding="utf-8") as f:
        for ln in f:
            ln = ln.split("#", 1)[0].split()
            if len(ln) == 3:
                out[ln[0]] = (int(ln[1]), int(ln[2]))
    return out


def write_counts(root, calls):
    os.makedirs(os.path.dirname(os.path.join(root, COUNTS_FILE)), exist_ok=True)
    with open(os.path.join(root, COUNTS_FILE), "w", encoding="utf-8") as f:
        f.write("# Direct slot calls per folder (reads, writes); they may only fall.\n"
                "# Rewritten by scripts/check-slots.py --update-counts.\n")
        for folder in sorted(calls):
            f.write(f"{folder} {calls[folder][0]} {calls[folder][1]}\n")


def ratchet(calls, counts):
    """Errors for each folder whose direct calls rose above the table; notes
    for those that fell."""
    errors, fell = [], []
    for folder in sorted(set(calls) | set(counts)):
        now, was = calls.get(folder, (0, 0)), counts.get(folder, (0, 0))
        for k, what in enumerate(("reads", "writes")):
            if now[k] > was[k]:
                errors.append(f"{folder}: {now[k]} direct slot {what}, more than the {was[k]} of {COUNTS_FILE}; "
                              f"use the typed rows and writers")
            elif now[k] < was[k]:
                fell.append(f"{folder}: {what} fell from {was[k]} to {now[k]}")
    return errors, fell


def defined_names(code):
    """(offset, name) of each enumerator, constexpr constant and macro the
    code defines."""
    out = []
    for m in ENUM_RE.finditer(code):
        out += [(m.start(1) + e.start(1), e.group(1)) for e in ENUMERATOR_RE.finditer(m.group(1))]
    for m in CONSTEXPR_RE.finditer(code):
        # the declarators, split at the commas outside the initializers
        text, start, depth = m.group(1), m.start(1), 0
        pieces, i0 = [], 0
        for i, ch in enumerate(text):
            depth += ch in "([{"
            depth -= ch in ")]}"
            if ch == "," and depth == 0:
                pieces.append((i0, text[i0:i]))
                i0 = i + 1
        pieces.append((i0, text[i0:]))
        for off, piece in pieces:
            c = re.match(r"\s*([A-Z][A-Z0-9_]*)\s*=", piece)
            if c:
                out.append((start + off + c.start(1), c.group(1)))
    out += [(m.start(1), m.group(1)) for m in DEFINE_NAME_RE.finditer(code)]
    return out


def event_literals(code):
    """(offset, number) of each event kind written as a number."""
    found = []
    for m in UIEV_CALL_RE.finditer(code):
        args = call_args(code, m.end())
        if not args or len(args) < 2:
            continue
        # NotifySnoopers(id, window, kind, text) and NotifyWindowEvent(window, id, kind): the third.
        a, pos = args[2] if m.group(0).startswith(("NotifySnoopers", "NotifyWindowEvent")) and len(args) > 2 \
            else args[-1]
        if re.fullmatch(r"\s*-?\d+\s*", a):
            found.append((pos, int(a)))
    return found


def named_in_headers(root):
    """Names the headers define: name -> header."""
    names = {}
    for rel in HEADERS:
        path = os.path.join(root, rel)
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            code = code_only(f.read())
        for _, name in defined_names(code):
            names.setdefault(name, rel)
    return names


def restated(code, rel, names):
    """(offset, name, home) of each definition of a name another header owns,
    and of a UIEV_ name outside its header."""
    found = []
    for pos, name in defined_names(code):
        home = names.get(name) or (UIEV_HOME if name.startswith("UIEV_") else None)
        if home and home != rel:
            found.append((pos, name, home))
    return found


READER_DEF_RE = re.compile(
    r"^[ \t]*(?:(?:static|inline|constexpr)\s+)*(?:const\s+)?[\w:<>]+[*&]?\s+(\w+)\s*\(\s*(?:const\s+)?"
    r"(?:SceneDb|SceneDoc)\s*&\s*\w*\s*[,)][^;{]*\{", re.M)
# Names that say only what is read, not what it means: Rows, IntOr, IntAt,
# ShotInt, SceneDouble, ListCount, TDbl, ...
GENERIC_READER_RE = re.compile(r"(?:Safe|Scene|Shot|Trk|Tracker|Obj|Object|Mesh|Row|Lite|Phase|Flex|Spline|T|S|O|M)?"
                               r"(?:Int|Dbl|Double|Num|Vec|Text|Rows|Count|ListCount|ListLen|Attr|IntAttr|DblAttr)"
                               r"(?:Or|At|Of|Attr|IntOr)?")
READER_BODY_RE = re.compile(r"\b(?:GetSafeType|GetInt|GetDouble|GetValue|GetCount|GetSafeCount|GetLongId)\s*\(")


def local_readers(code):
    """(offset, name) of the small functions whose whole body is a path read
    and whose name says only what is read."""
    out = []
    for m in READER_DEF_RE.finditer(code):
        i, depth = m.end(), 1
        while i < len(code) and depth:
            depth += code[i] == "{"
            depth -= code[i] == "}"
            i += 1
        body = code[m.end():i - 1]
        if body.count(";") == 1 and body.count("\n") <= 2 and READER_BODY_RE.search(body) and \
                re.match(r"\s*return\b", body) and GENERIC_READER_RE.fullmatch(m.group(1)):
            out.append((m.start(1), m.group(1)))
    return out


def source_files(root):
    return srcscan.source_files(root, ROOTS, SUFFIXES)


def check(root, out=sys.stdout, exceptions=None, count=False, reader_exceptions=None, counts=None,
          update_counts=False):
    """counts: folder -> (reads, writes) the direct slot calls may not pass;
    None reads scripts/slot-calls.txt (no ratchet without it)."""
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    reader_exceptions = READER_EXCEPTIONS if reader_exceptions is None else reader_exceptions
    names = named_in_headers(root)
    errors, used, readers, slots, calls = [], set(), {}, 0, {}
    for rel, path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            code = code_only(f.read())

        def line(pos):
            return code.count("\n", 0, pos) + 1

        if not rel.startswith(SKIP):
            for pos, n, call in sorted(set(slot_literals(code))):
                slots += 1
                if (rel, n) in exceptions:
                    used.add((rel, n))
                    continue
                errors.append(f"{rel}:{line(pos)}: {n} is a slot written as a number in {call}; use its name")
            for pos, n, call in pref_literals(code):
                errors.append(f"{rel}:{line(pos)}: {n} is a preference written as a number in {call}; "
                              f"use its PREF_ or PREFCOLOR_ name")
            r, w = direct_calls(code)
            if r or w:
                was = calls.get(folder_of(rel), (0, 0))
                calls[folder_of(rel)] = (was[0] + r, was[1] + w)
            for pos, n in event_literals(code):
                if (rel, n) in exceptions:
                    used.add((rel, n))
                    continue
                errors.append(f"{rel}:{line(pos)}: {n} is a user-interface event kind written as a number; "
                              f"use its UIEV_ name")
            if r := local_readers(code):
                readers[rel] = [name for _, name in r]
                if rel not in reader_exceptions:
                    errors += [f"{rel}:{line(pos)}: {name} reads the scene itself; use the typed rows "
                               f"(engine/scenedb/typedrows.h) or a named reader" for pos, name in r]
        for pos, name, home in restated(code, rel, names):
            errors.append(f"{rel}:{line(pos)}: {name} is defined again; include {home}")
    errors += [f"check-slots.py: the reader exception {rel} matches nothing; remove it"
               for rel in sorted(set(reader_exceptions) - set(readers))]
    if update_counts:
        write_counts(root, calls)
    counts = read_counts(root) if counts is None else counts
    fell = []
    if counts is not None:
        rose, fell = ratchet(calls, counts)
        errors += rose
    if count:
        print(f"slot literals in database calls: {slots}", file=out)
        print(f"direct slot calls: {sum(r for r, _ in calls.values())} reads, "
              f"{sum(w for _, w in calls.values())} writes", file=out)
        for folder in sorted(calls):
            print(f"  {folder}: {calls[folder][0]} reads, {calls[folder][1]} writes", file=out)
        for f in fell:
            print(f"  {f} (run --update-counts)", file=out)
        print(f"files with their own database readers: {len(readers)} "
              f"({sum(len(v) for v in readers.values())} readers)", file=out)
        for rel in sorted(readers):
            print(f"  {rel}: {', '.join(readers[rel])}", file=out)
    return srcscan.report("check-slots.py", errors, exceptions, used, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--count", action="store_true",
                        help="also count the files with their own readers and the direct slot calls")
    parser.add_argument("--update-counts", action="store_true", help=f"rewrite {COUNTS_FILE} from the code")
    args = parser.parse_args()
    sys.exit(check(os.path.abspath(args.root), count=args.count, update_counts=args.update_counts))


if __name__ == "__main__":
    main()
