#!/usr/bin/python3
"""Compares screen pixels with what the test host expects.
   checkpixels.py SCREEN.rgb WIDTH EXPECT
SCREEN.rgb holds 8-bit R, G, B rows of the screenshot; EXPECT has lines
"x y r g b tolerance what". Prints the mismatches; exit status 1 when any."""
import sys


def main():
    raw = open(sys.argv[1], "rb").read()
    width = int(sys.argv[2])
    bad = 0
    count = 0
    for line in open(sys.argv[3]):
        f = line.split(None, 6)
        if len(f) < 6:
            continue
        x, y, r, g, b, tol = (int(v) for v in f[:6])
        what = f[6].strip() if len(f) > 6 else ""
        i = (y * width + x) * 3
        got = tuple(raw[i:i + 3])
        count += 1
        if any(abs(a - e) > tol for a, e in zip(got, (r, g, b))):
            bad += 1
            if bad <= 20:
                print("(%d,%d) %s: screen %s, expected %s +-%d" % (x, y, what, got, (r, g, b), tol))
    print("%d of %d pixels differ" % (bad, count))
    return 1 if bad or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
