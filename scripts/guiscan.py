#!/usr/bin/env python3
"""Counts how far the window code of a folder still decides on the scene:
files including scenedb headers, function lengths, undo groups opened and
direct scene writes. Comments and literals are blanked before the scan.

  scripts/guiscan.py [--root DIR] [--long N] [--list] FOLDER...

Function lengths come from brace matching: a function runs from the first
line of its header to its closing brace; lambdas and local classes count in
the function that holds them."""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import srcscan  # noqa: E402
from srcscan import code_only  # noqa: E402

SUFFIXES = (".cpp", ".h", ".hpp", ".inl")
SCENEDB_RE = re.compile(r'^\s*#\s*include\s*"scenedb/[^"]+"', re.M)
UNDO_RE = re.compile(r"\bBeginUndo(?:Merge)?\s*\(")
WRITE_RE = re.compile(
    r"(?:\.|->)\s*(SetInt|SetDouble|SetLongId|SetString|SetVector|SetChar|SetValue5?|SetListDefault|"
    r"InsertItems|InsertItem5|DeleteItems5?|SwapItems|MakeNode|MakeList|PutNode)\s*\(\s*(?!\")")
SCOPE_RE = re.compile(r"\b(class|struct|union|enum|namespace)\b|\bextern\s*\"|=\s*$")
PREPROC_RE = re.compile(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", re.M)


def functions(code):
    """(name, first line, last line) of each outermost function body."""
    out = []
    stack = []  # per open brace: (name, line) when it opens a function body, "data" an initializer
    start = 0  # offset just after the last ';', '{' or '}'
    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if c == "{":
            header = code[start:i]
            in_func = any(stack)
            is_func = False
            h = header.strip()
            if not in_func:
                if h and not SCOPE_RE.search(h) and re.search(r"\)[^()]*$|\)\s*:\s*[\s\S]*$", h) and "(" in h:
                    if not re.match(r"^(if|for|while|switch|else|do|try|catch)\b", h):
                        is_func = True
            # An initializer outside functions (a table): its lambdas are data.
            stack.append("data" if not in_func and re.search(r"=\s*$", h) else is_func)
            if is_func:
                lead = len(header) - len(header.lstrip())
                first = code.count("\n", 0, start + lead) + 1
                m = re.search(r"([~\w:]+(?:operator\s*\S+)?)\s*\(", header)
                name = m.group(1) if m else "?"
                stack[-1] = (name, first)
            start = i + 1
        elif c == "}":
            if stack:
                top = stack.pop()
                if isinstance(top, tuple):
                    out.append((top[0], top[1], code.count("\n", 0, i) + 1))
            start = i + 1
        elif c == ";" and not any(stack):
            start = i + 1
        i += 1
    return out


def scan(root, folders, long_at):
    files = []
    for rel, path in srcscan.source_files(root, folders, SUFFIXES):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code = code_only(text)
        scenedb = len(SCENEDB_RE.findall(text))
        body = PREPROC_RE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), code)
        funcs = [(name, a, b, b - a + 1) for name, a, b in functions(body)]
        files.append({
            "rel": rel,
            "scenedb": scenedb,
            "funcs": funcs,
            "undo": len(UNDO_RE.findall(body)),
            "writes": len(WRITE_RE.findall(body)),
        })
    return files


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--long", type=int, default=80, help="the length from which a function counts as long")
    ap.add_argument("--list", action="store_true", help="list the files and functions behind each count")
    ap.add_argument("folders", nargs="*", default=["gui"])
    a = ap.parse_args(argv)
    files = scan(a.root, a.folders, a.long)
    inc = [f for f in files if f["scenedb"]]
    longf = sorted(((n, f["rel"], name, s) for f in files for name, s, _, n in f["funcs"] if n >= a.long),
                   reverse=True)
    allf = [(n, f["rel"], name) for f in files for name, _, _, n in f["funcs"]]
    top = max(allf) if allf else (0, "", "")
    undo = [(f["rel"], f["undo"]) for f in files if f["undo"]]
    writes = [(f["rel"], f["writes"]) for f in files if f["writes"]]
    print(f"folders: {' '.join(a.folders)}")
    print(f"files scanned: {len(files)}")
    print(f"files including scenedb headers: {len(inc)}")
    print(f"longest function: {top[0]} ({top[2]}, {top[1]})")
    print(f"functions of {a.long} lines or more: {len(longf)}")
    print(f"undo groups opened: {sum(u for _, u in undo)} in {len(undo)} files")
    print(f"scene writes: {sum(w for _, w in writes)} in {len(writes)} files")
    if a.list:
        for f in inc:
            print(f"  scenedb: {f['rel']} ({f['scenedb']})")
        for n, rel, name, s in longf:
            print(f"  long: {n} {name} {rel}:{s}")
        for rel, u in undo:
            print(f"  undo: {rel} {u}")
        for rel, w in writes:
            print(f"  write: {rel} {w}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
