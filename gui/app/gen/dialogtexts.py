#!/usr/bin/env python3
"""Writes the dialog text tables of the program from its .rc files.

Usage: dialogtexts.py OUT.cpp HEADERS... -- RCFILES...

Every DIALOG or DIALOGEX block gives one title row (its caption, possibly
empty) and one control row per control with a text; the same texts form the
"dialog_translations" named strings keyed as the translation code builds them.
"""
import re
import sys

KNOWN_IDS = {"IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5,
             "IDYES": 6, "IDNO": 7, "IDCLOSE": 8, "IDHELP": 9, "IDC_STATIC": -1}
# Statements with the text first, and the window class they create.
TEXT_FIRST = {"LTEXT": "Static", "RTEXT": "Static", "CTEXT": "Static",
              "PUSHBUTTON": "Button", "DEFPUSHBUTTON": "Button", "GROUPBOX": "Button",
              "CHECKBOX": "Button", "AUTOCHECKBOX": "Button", "RADIOBUTTON": "Button",
              "AUTORADIOBUTTON": "Button", "STATE3": "Button", "AUTO3STATE": "Button",
              "PUSHBOX": "Button"}
NO_TEXT = {"EDITTEXT", "COMBOBOX", "LISTBOX", "SCROLLBAR", "ICON"}
HEAD = re.compile(r'^\s*(\w+)\s+(DIALOGEX|DIALOG)\b')


def defines(paths):
    out = dict(KNOWN_IDS)
    for p in paths:
        with open(p, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r'\s*#define\s+(\w+)\s+\(?\s*(-?(?:0x[0-9a-fA-F]+|\d+))\s*\)?\s*(//.*)?$', line)
                if m:
                    out[m.group(1)] = int(m.group(2), 0)
    return out


def tokens(text):
    """Splits a statement into strings (decoded) and other comma-separated fields."""
    out, i, cur = [], 0, ""
    while i < len(text):
        c = text[i]
        if c == '"':
            j, s = i + 1, []
            while j < len(text):
                if text[j] == '"':
                    if j + 1 < len(text) and text[j + 1] == '"':
                        s.append('"')
                        j += 2
                        continue
                    break
                if text[j] == '\\' and j + 1 < len(text):
                    s.append({'n': '\n', 't': '\t', '\\': '\\', '"': '"', 'a': '\a', 'r': '\r'}.get(
                        text[j + 1], '\\' + text[j + 1]))
                    j += 2
                    continue
                s.append(text[j])
                j += 1
            out.append(("str", "".join(s)))
            i = j + 1
            cur = ""
            continue
        if c == ',':
            if cur.strip():
                out.append(("raw", cur.strip()))
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        out.append(("raw", cur.strip()))
    return out


def number(field, ids):
    field = field.strip()
    if field in ids:
        return ids[field]
    try:
        return int(field, 0)
    except ValueError:
        sys.exit("dialogtexts: unknown id %r" % field)


def parse(path, ids):
    dialogs = []
    with open(path, encoding="utf-8") as f:
        lines = [l.split("//")[0] if '"' not in l else l for l in f.read().splitlines()]
    i = 0
    while i < len(lines):
        m = HEAD.match(lines[i])
        if not m:
            i += 1
            continue
        did, title, controls = number(m.group(1), ids), "", []
        i += 1
        while i < len(lines) and lines[i].strip() not in ("BEGIN", "{"):
            c = re.match(r'\s*CAPTION\s+(.*)$', lines[i])
            if c:
                title = tokens(c.group(1))[0][1]
            i += 1
        i += 1
        stmts = []
        while i < len(lines) and lines[i].strip() not in ("END", "}"):
            s = lines[i].strip()
            if s:
                if re.match(r'^[A-Z][A-Z0-9_]*\b', s) and s.split()[0] in TEXT_FIRST.keys() | NO_TEXT | {"CONTROL"}:
                    stmts.append(s)
                elif stmts:
                    stmts[-1] += " " + s
            i += 1
        for s in stmts:
            kw, rest = s.split(None, 1)
            t = tokens(rest)
            if kw in TEXT_FIRST and t and t[0][0] == "str":
                controls.append((t[0][1], number(t[1][1], ids), TEXT_FIRST[kw]))
            elif kw == "CONTROL" and t and t[0][0] == "str" and len(t) > 2:
                cls = t[2][1]
                controls.append((t[0][1], number(t[1][1], ids), cls))
        dialogs.append((did, title, controls))
    return dialogs


def cstr(text):
    out = []
    for b in text.encode("utf-8"):
        ch = chr(b)
        if 32 <= b < 127 and ch not in '"\\?':
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def main():
    args = sys.argv[1:]
    out, sep = args[0], args.index("--")
    ids = defines(args[1:sep])
    dialogs = []
    for rc in args[sep + 1:]:
        dialogs += parse(rc, ids)
    dialogs = [d for d in dialogs if d[1] or any(c[0] for c in d[2])]
    dialogs.sort(key=lambda d: d[0])
    titles, rows, pairs = [], [], {}
    for did, title, controls in dialogs:
        titles.append("    {%d, %s}," % (did, cstr(title)))
        if title:
            pairs["%d::(title)::0::%s" % (did, title)] = title
        for text, cid, cls in controls:
            if not text:
                continue
            rows.append("    {%d, %s, %d, %s}," % (did, cstr(text), cid, cstr(cls)))
            pairs["%d::%s::%d::%s" % (did, cls, cid, text)] = text
    body = ["// Made at build time from the program's dialog resources; do not edit.",
            '#include "app/dialogtexts.h"', "",
            '#include "foundation/statreg.h"', "",
            "const DialogTitleRow DialogTitleTable[] = {", *titles, "    {0, nullptr}};",
            "const int32_t DialogTitleCount = %d;" % len(titles), "",
            "const DialogControlRow DialogControlTable[] = {", *rows, "    {0, nullptr, 0, nullptr}};",
            "const int32_t DialogControlCount = %d;" % len(rows), "",
            "namespace {", "",
            "const NamedString kDialogTexts[] = {"]
    for k in sorted(pairs):
        body.append("    {%s, %s}," % (cstr(k), cstr(pairs[k])))
    body += ["    {nullptr, nullptr}};",
             'NamedStringTable kDialogTextTable = {"dialog_translations", kDialogTexts, nullptr};',
             "StaticRegistration<NamedStringTable> kDialogTextReg(NamedStringTableList, kDialogTextTable);", "",
             "}  // namespace", ""]
    text = "\n".join(body)
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
