#!/usr/bin/env python3
"""Seeded generator of scripts in the arithmetic, comparison, string and list
subset, with compound assignments repeated by loops and functions whose
parameters are named like globals, and the output each must give, computed
here by a small model of the language's rules: numbers are doubles printed
"%.10g"; integer operators round half to even into 32 bits (outside:
-2147483648); text comparison is by bytes; a string's number is C atof of its
text; list reads are copies; parameters hide globals during the call.
  kodrel_diff.py SEED COUNT OUT   writes "### case" blocks with "out:" lines
"""
import math, random, re, sys

INT_MIN = -2147483648
STRINGS = ["", "a", "b", "ab", "3", "12", "-2", "7x", " 5", "1e2", "Z", "10"]


def i32(x):
    if not (-2147483648.5 <= x <= 2147483647.5):
        return INT_MIN
    r = round(x)  # halves to even
    if r > 2147483647 or r < INT_MIN:
        return INT_MIN
    return int(r)


def wrap(v):
    return ((v + 2**31) % 2**32) - 2**31


def atof(s):
    m = re.match(r"\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)", s)
    return float(m.group(1)) if m else 0.0


def text(v):
    if isinstance(v, str):
        return v
    return "%.10g" % v


def num(v):
    return atof(v) if isinstance(v, str) else v


def esc(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.vars = {}
        self.calls = 0

    def leaf(self):
        r = self.r
        c = r.random()
        if c < 0.35:
            v = float(r.choice([0, 1, 2, 3, 5, 7, 10, -1, 0.5, 2.5, 1.5, 3.75, 100, 1e6, 2147483647, 3e9]))
            return (repr(v) if v != int(v) or abs(v) >= 1e16 else str(int(v))) if v >= 0 else "(%s)" % ("-" + str(abs(v)) if v != int(v) else str(int(v))), v
        if c < 0.55:
            s = r.choice(STRINGS)
            return esc(s), s
        if c < 0.85 and self.vars:
            name = r.choice(sorted(self.vars))
            return "(%s)" % name, self.vars[name]
        v = float(r.randint(0, 9))
        return str(int(v)), v

    def expr(self, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.25:
            return self.leaf()
        kind = r.random()
        if kind < 0.45:
            op = r.choice(["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "**"])
            lt, lv = self.expr(depth - 1)
            if op == "/":
                d = float(r.choice([1, 2, 4, 3, -5, 0.25]))
                rt, rv = ("(%s)" % int(d) if d < 0 else (repr(d) if d != int(d) else str(int(d)))), d
            elif op == "**":
                d = float(r.choice([0, 1, 2, 3]))
                rt, rv = str(int(d)), d
            elif op == "%":
                d = float(r.choice([1, 2, 3, 7, -3, 10]))
                rt, rv = ("(%d)" % d if d < 0 else str(int(d))), d
            else:
                rt, rv = self.expr(depth - 1)
            return "(%s %s %s)" % (lt, op, rt), self.arith(op, num(lv), num(rv))
        if kind < 0.65:
            op = r.choice(["<", ">", "==", "<=", ">=", "!="])
            lt, lv = self.expr(depth - 1)
            rt, rv = self.expr(depth - 1)
            return "(%s %s %s)" % (lt, op, rt), self.compare(op, lv, rv)
        if kind < 0.75:
            op = r.choice(["&&", "||"])
            lt, lv = self.expr(depth - 1)
            rt, rv = self.expr(depth - 1)
            a, b = self.truth(lv), self.truth(rv)
            return "(%s %s %s)" % (lt, op, rt), float((a and b) if op == "&&" else (a or b))
        if kind < 0.83:
            op = r.choice(["-", "!", "~", "+"])
            t, v = self.expr(depth - 1)
            x = num(v)
            res = {"-": -x, "+": x, "!": float(x == 0), "~": float(~i32(x))}[op]
            return "(%s(%s))" % (op, t), res
        if kind < 0.9:
            ct, cv = self.expr(depth - 1)
            at, av = self.expr(depth - 1)
            bt, bv = self.expr(depth - 1)
            return "(%s ? %s : %s)" % (ct, at, bt), av if self.truth(cv) else bv
        lt, lv = self.expr(depth - 1)
        rt, rv = self.expr(depth - 1)
        return "(%s %s)" % (lt, rt), text(lv) + text(rv)

    @staticmethod
    def truth(v):
        x = num(v)
        return x != 0 or math.isnan(x)

    @staticmethod
    def arith(op, a, b):
        if op == "+": return a + b
        if op == "-": return a - b
        if op == "*": return a * b
        if op == "/": return a / b
        if op == "**": return math.pow(a, b)
        i, j = i32(a), i32(b)
        if op == "%":
            if j == 0: return float("nan")
            if i == INT_MIN and j == -1: return 0.0
            return float(int(math.fmod(i, j)))
        if op == "&": return float(i & j)
        if op == "|": return float(i | j)
        if op == "^": return float(i ^ j)
        if op == "<<": return float(wrap(i << (j & 31)))
        return float(i >> (j & 31))

    @staticmethod
    def compare(op, a, b):
        if isinstance(a, str) or isinstance(b, str):
            x, y = text(a).encode("latin-1"), text(b).encode("latin-1")
        else:
            x, y = a, b
        return float({"<": x < y, ">": x > y, "==": x == y, "<=": x <= y, ">=": x >= y, "!=": x != y}[op])

    def program(self):
        r = self.r
        lines, out = ["//KODRELT diff"], []
        for _ in range(r.randint(3, 8)):
            c = r.random()
            if c < 0.3:
                name = "v%d" % r.randint(1, 4)
                t, v = self.expr(3)
                if isinstance(v, float) and (math.isnan(v) or math.isinf(v)):
                    continue
                lines.append("%s = %s" % (name, t))
                self.vars[name] = v
            elif c < 0.45:
                # A list literal, element reads, a write to a copy, the count.
                items = [self.expr(2) for _ in range(r.randint(1, 4))]
                lines.append("l = [%s]" % ", ".join(t for t, _ in items))
                vals = [v for _, v in items]
                k = r.randint(1, len(vals))
                lines.append("m = l m[%d] = 42 (l[%d]) \"|\" (m[%d]) \"|\" (#m) \"|\"" % (k, k, k))
                out.append("%s|42|%d|" % (text(vals[k - 1]), len(vals)))
                lines.append("m[%d] = 1 (#m) \"|\" (#l) \"|\"" % (len(vals) + 1))
                out.append("%d|%d|" % (len(vals) + 1, len(vals)))
            elif c < 0.55:
                # A compound assignment repeated by a loop; the counter after it.
                name = r.choice(sorted(self.vars)) if self.vars and r.random() < 0.7 else "v%d" % r.randint(1, 4)
                op = r.choice(["+", "-", "*", "/", "&", "|", "^"])
                if op == "/":
                    b = float(r.choice([1, 2, 4, -5, 0.25]))
                    t = "(%d)" % b if b < 0 else repr(b) if b != int(b) else str(int(b))
                else:
                    # The operand, evaluated on every turn, does not read the variable.
                    held = self.vars.pop(name, None)
                    t, b = self.expr(2)
                    if held is not None:
                        self.vars[name] = held
                n = r.randint(0, 4)
                a = self.vars.get(name, 0.0) if n else None
                for _ in range(n):
                    a = self.combine(op, num(a), num(b))
                if a is not None and (math.isnan(a) or math.isinf(a)):
                    continue
                step = r.choice(["k++", "++k", "k += 1", "k = k + 1"])
                lines.append("for (k = 0; k < %d; %s) %s %s= %s end (k) \"|\"" % (n, step, name, op, t))
                out.append("%d|" % n)
                if a is not None:
                    self.vars[name] = a
            elif c < 0.65:
                # A function defined and called once: its parameters may be
                # named like globals, which come back after the call.
                self.calls += 1
                params = r.sample(["v1", "v2", "v3", "p1", "p2", "p3"], r.randint(1, 5))
                args = [self.expr(2) for _ in params]
                saved = dict(self.vars)
                for pname, (_, av) in zip(params, args):
                    self.vars[pname] = av
                body = ""
                if r.random() < 0.5:
                    pname = r.choice(params)
                    op = r.choice(["+", "-", "*", "&", "|", "^"])
                    bt, bv = self.expr(2)
                    self.vars[pname] = self.combine(op, num(self.vars[pname]), num(bv))
                    body = "%s %s= %s " % (pname, op, bt)
                rt, rv = self.expr(3)
                self.vars = saved
                if isinstance(rv, float) and (math.isnan(rv) or math.isinf(rv)):
                    continue
                lines.append("function f%d(%s) %sreturn %s end" % (self.calls, ", ".join(params), body, rt))
                lines.append("(f%d(%s)) \"|\"" % (self.calls, ", ".join(t for t, _ in args)))
                out.append(text(rv) + "|")
            else:
                t, v = self.expr(4)
                if isinstance(v, float) and math.isnan(v):
                    continue
                lines.append("(%s) \"|\"" % t)
                out.append(text(v) + "|")
        return "\n".join(lines) + "\n", "".join(out)

    @staticmethod
    def combine(op, a, b):
        if op in "+-*/":
            return Gen.arith(op, a, b)
        i, j = i32(a), i32(b)
        return float(i & j if op == "&" else i | j if op == "|" else i ^ j)


def main():
    seed, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rnd = random.Random(seed)
    with open(path, "w", encoding="latin-1") as f:
        for n in range(count):
            script, out = Gen(rnd).program()
            f.write("### generated %d\n%s" % (n, script))
            f.write("out: " + out.replace("\\", "\\\\").replace("\n", "\\n") + "\n")


main()
