"""What the code checks share: the source files of a checkout and their code
with comments and literals blanked out."""

import os
import re

# Comments, raw strings, strings and character literals (an unclosed one ends at the line's end).
NOT_CODE_RE = re.compile(
    r"//[^\n]*|/\*.*?(?:\*/|\Z)|(?<!\w)R\"([^()\\\s\"]{0,16})\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"?|'(?:\\.|[^'\\\n])*'?",
    re.S)


def code_only(text):
    """The text with comments and string and character literals blanked out
    (newlines kept, so that offsets and line numbers stay; the quotes of a
    plain literal stay too, so that it still reads as one)."""

    def blank(m):
        s = m.group(0)
        if s[0] in "\"'" and len(s) > 1 and s[-1] == s[0]:
            return s[0] + " " * (len(s) - 2) + s[-1]
        return re.sub(r"[^\n]", " ", s)

    return NOT_CODE_RE.sub(blank, text)


def source_files(root, tops, suffixes):
    """(path from root with '/', full path) of each source file under the
    folders tops of root, in a stable order."""
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(suffixes):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def report(script, errors, exceptions, used, out):
    """Prints the errors, with one for each exception that matched nothing
    (so that the list of exceptions only shrinks); the exit status."""
    for rel, value in sorted(set(exceptions) - used):
        errors.append(f"{script}: the exception {rel} {value} matches nothing; remove it")
    for e in errors:
        print(e, file=out)
    return 1 if errors else 0
