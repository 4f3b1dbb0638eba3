# For each pattern line of the input file: the names of os.listdir(folder)
# that fnmatch matches (the case folded, as the system's file search compares),
# in listing order, joined by "|"; "*.*" is every name. Then, for "file PATH",
# the file's bytes up to the first zero byte, in hex.
import fnmatch
import os
import sys

for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    kind, arg = line.split(" ", 1)
    if kind == "dir":
        folder, pat = os.path.split(arg)
        if pat == "*.*":
            pat = "*"
        names = [n for n in os.listdir(folder) if fnmatch.fnmatchcase(n.lower(), pat.lower())]
        print("|".join(names))
    elif kind == "file":
        with open(arg, "rb") as f:
            print(f.read().split(b"\0")[0].hex())
