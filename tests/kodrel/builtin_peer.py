#!/usr/bin/env python3
"""Reference results for the script built-ins, from Python itself.

    builtin_peer.py printf COUNT SEED   random formats: format, args, the % result
    builtin_peer.py pack COUNT SEED     method, byte order, value, struct/numpy bytes
    builtin_peer.py utf8 COUNT SEED     byte texts: codes, re-encoding, length, a cut, an index
    builtin_peer.py cp1252              every byte 1-255: the cp1252 decoding as UTF-8
    builtin_peer.py nfd COUNT SEED      texts and their NFD with ligatures expanded
    builtin_peer.py rows FILE           table rows "code hex" not following NFKD without marks
    builtin_peer.py spline COUNT SEED   knots and queries: n, x..., y..., m, q..., the natural spline at q...

Texts are hexadecimal; fields are separated by single spaces.
"""

import random
import struct
import sys
import unicodedata as ud


def hx(b):
    return b.hex() if b else "-"


def printf_cases(count, seed):
    rnd = random.Random(seed)
    letters = "abcXYZ :;|-=_"
    for _ in range(count):
        fmt, args = "", []
        for _ in range(rnd.randint(1, 3)):
            fmt += "".join(rnd.choice(letters) for _ in range(rnd.randint(0, 3)))
            if rnd.random() < 0.1:
                fmt += "%%"
            conv = rnd.choice("dxXefgsc")
            flags = ""
            if conv in "efg":
                flags = "".join(rnd.sample("-+ #0", rnd.randint(0, 2)))
            elif conv == "d":
                flags = "".join(rnd.sample("-+ ", rnd.randint(0, 2)))
            elif conv in "xX":
                flags = "".join(rnd.sample("-#", rnd.randint(0, 1)))
            elif conv in "sc":
                flags = rnd.choice(["", "-"])
            spec = "%" + flags
            if rnd.random() < 0.6:
                spec += str(rnd.randint(1, 40))
            if conv in "efgdxXs" and rnd.random() < 0.5:
                spec += "." + str(rnd.randint(0, 25))
            spec += conv
            fmt += spec
            if conv == "d":
                v = rnd.randint(-10**6, 10**6)
                args.append(("n", repr(float(v)), v))
            elif conv in "xX":
                v = rnd.randint(1, 2**31 - 1)
                args.append(("n", repr(float(v)), v))
            elif conv == "c":
                v = rnd.randint(33, 126)
                args.append(("n", repr(float(v)), v))
            elif conv == "s":
                s = "".join(rnd.choice("abcdefghij klmn") for _ in range(rnd.randint(0, 30)))
                args.append(("s", hx(s.encode()), s))
            else:
                v = rnd.choice([-1, 1]) * rnd.random() * 10 ** rnd.uniform(-8, 12)
                args.append(("n", repr(v), v))
        want = fmt % tuple(a[2] for a in args)
        print(hx(fmt.encode()), len(args), " ".join(a[0] + ":" + a[1] for a in args), hx(want.encode()))


def round_even(v):
    r = round(v)
    return r if -2**31 <= r < 2**31 else -2**31


def trunc(v):
    r = int(v)
    return r if -2**31 <= r < 2**31 else -2**31


def pack_cases(count, seed):
    import numpy as np
    rnd = random.Random(seed)
    methods = ["OutByte", "OutShort", "OutUShort", "OutInt", "OutUInt", "OutFloat", "OutDouble",
               "ShortToHex", "HalfToHex", "IntToHex", "UIntToHex", "FloatToHex", "DoubleToHex"]
    for _ in range(count):
        kind = rnd.random()
        if kind < 0.3:
            v = float(rnd.randint(-70000, 70000))
        elif kind < 0.5:
            v = rnd.randint(-1000, 1000) + 0.5
        elif kind < 0.7:
            v = rnd.uniform(-1e5, 1e5)
        elif kind < 0.8:
            v = rnd.choice([-1, 1]) * rnd.uniform(2.2e9, 1e12)
        else:
            v = rnd.choice([-1, 1]) * 10 ** rnd.uniform(-9, 5)
        m = rnd.choice(methods)
        big = rnd.randint(0, 1)
        o = ">" if big else "<"
        if m == "OutByte":
            b = struct.pack("B", round_even(v) & 0xFF)
        elif m in ("OutShort", "OutUShort", "ShortToHex"):
            b = struct.pack(o + "H", round_even(v) & 0xFFFF)
        elif m in ("OutInt", "OutUInt"):
            b = struct.pack(o + "i", round_even(v))
        elif m in ("IntToHex", "UIntToHex"):
            b = struct.pack(o + "i", trunc(v))
        elif m in ("OutFloat", "FloatToHex"):
            b = struct.pack(o + "f", v)
        elif m == "HalfToHex":
            with np.errstate(over="ignore"):
                h = np.float16(np.float32(v))
            b = h.tobytes() if not big else h.byteswap().tobytes()
        else:
            b = struct.pack(o + "d", v)
        print(m, big, repr(v), b.hex())


def utf8_cases(count, seed):
    rnd = random.Random(seed)
    pieces = [lambda: chr(rnd.randint(1, 0x7F)), lambda: chr(rnd.randint(0x80, 0x7FF)),
              lambda: chr(rnd.choice([rnd.randint(0x800, 0xD7FF), rnd.randint(0xE000, 0xFFFF)])),
              lambda: chr(rnd.randint(0x10000, 0x10FFFF))]
    bad = [b"\x80", b"\xbf", b"\xc0\xaf", b"\xc1", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xe0\x80\x80",
           b"\xf4\x90\x80\x80", b"\xf5", b"\xff", b"\xf0\x9f\x98", b"\xfe"]
    for _ in range(count):
        b = b""
        for _ in range(rnd.randint(0, 12)):
            if rnd.random() < 0.25:
                b += rnd.choice(bad)
            else:
                b += rnd.choice(pieces)().encode("utf-8", "surrogatepass")
        codes = [ord(c) for c in b.decode("utf-8", "surrogateescape")]
        back = "".join(map(chr, codes)).encode("utf-8", "surrogateescape")
        n = len(codes)
        start = rnd.randint(-n - 2, n + 2)
        cnt = rnd.randint(-1, n + 1)
        s = start - 1 if start > 0 else start  # the script's 1-based start
        s0 = s + n if s < 0 else s
        s0 = max(0, min(n, s0))
        e0 = n if cnt < 0 else min(n, s0 + cnt)
        cut = "".join(map(chr, codes[s0:e0])).encode("utf-8", "surrogateescape")
        # A piece of the text as the searched text; the index is tried at character starts.
        offs, o = [], 0
        for c in codes:
            offs.append(o)
            o += len(chr(c).encode("utf-8", "surrogateescape"))
        a = rnd.randint(0, n)
        z = rnd.randint(a, n)
        sub = "".join(map(chr, codes[a:z])).encode("utf-8", "surrogateescape")
        first = last = 0
        if sub:
            for k, off in enumerate(offs):
                if b[off:].startswith(sub):
                    last = k + 1
                    if not first:
                        first = k + 1
        errors = sum(1 for c in codes if 0xDC80 <= c <= 0xDCFF)
        print(hx(b), ",".join("%x" % c for c in codes) or "-", hx(back), n, errors, start, cnt, hx(cut), hx(sub),
              first, last)


def cp1252_cases():
    for v in range(1, 256):
        try:
            t = bytes([v]).decode("cp1252")
        except UnicodeDecodeError:
            t = chr(v)  # undefined bytes stand for the C1 control of that value
        print("%02x" % v, t.encode("utf-8").hex())


def ligatures():
    ligs = {0xC6: "AE", 0xE6: "ae", 0x152: "OE", 0x153: "oe"}
    for c in range(0x110000):
        try:
            name = ud.name(chr(c))
        except ValueError:
            continue
        d = ud.decomposition(chr(c))
        if "LIGATURE" in name and d.startswith("<compat>"):
            letters = "".join(chr(int(x, 16)) for x in d.split()[1:])
            if all(ud.category(x).startswith("L") for x in letters):
                ligs[c] = letters
    return ligs


def nfd_cases(count, seed):
    rnd = random.Random(seed)
    ligs = ligatures()
    pool = ([chr(c) for c in range(0xC0, 0x250)] + [chr(c) for c in range(0x300, 0x370)] +
            [chr(c) for c in range(0x1E00, 0x1F00)] + [chr(c) for c in range(0x1F00, 0x2000)] +
            [chr(c) for c in range(0xAC00, 0xAC40)] + [chr(c) for c in list(ligs)] + list("abcxyz ,.") +
            [chr(c) for c in range(0x5D0, 0x5EA)] + ["\u0591", "\u05b0", "\u0323", "\u0301", "\u031b"])
    pool = [c for c in pool if ud.category(c) != "Cn"]
    for _ in range(count):
        t = "".join(rnd.choice(pool) for _ in range(rnd.randint(0, 10)))
        want = ud.normalize("NFD", "".join(ligs.get(ord(c), c) for c in t))
        print(hx(t.encode()), hx(want.encode()))


def approx(c):
    d = ud.normalize("NFKD", chr(c))
    d = "".join(x for x in d if ud.category(x) != "Mn")
    try:
        return d.encode("cp1252")
    except UnicodeEncodeError:
        return None


def check_rows(path):
    for line in open(path):
        code, text = line.split()
        c = int(code, 16)
        b = bytes.fromhex(text)
        try:
            base = chr(c).encode("cp1252")
        except UnicodeEncodeError:
            base = None
        if c < 0x80 or base == b or (c in (0x81, 0x8D, 0x8F, 0x90, 0x9D) and b == bytes([c])):
            continue
        if approx(c) != b:
            print("%04x" % c, b.hex(), (approx(c) or b"").hex())


def spline_cases(count, seed):
    # scipy only here: the other modes run without it.
    from scipy.interpolate import CubicSpline
    rnd = random.Random(seed)
    for _ in range(count):
        n = rnd.randint(3, 12)
        xs, x = [], rnd.uniform(-5, 5)
        for _ in range(n):
            xs.append(x)
            x += rnd.uniform(0.05, 2.0)
        ys = [rnd.uniform(-10, 10) for _ in xs]
        qs = [rnd.uniform(xs[0], xs[-1]) for _ in range(8)] + xs[1:-1]
        vs = CubicSpline(xs, ys, bc_type="natural")(qs)
        row = [n] + xs + ys + [len(qs)] + qs + list(vs)
        print(" ".join(repr(float(v)) if not isinstance(v, int) else str(v) for v in row))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "printf":
        printf_cases(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "pack":
        pack_cases(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "utf8":
        utf8_cases(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "cp1252":
        cp1252_cases()
    elif what == "nfd":
        nfd_cases(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "rows":
        check_rows(sys.argv[2])
    elif what == "spline":
        spline_cases(int(sys.argv[2]), int(sys.argv[3]))
