#!/usr/bin/python3
"""Random grammar-valid entry expressions with their values as Python computes
them. Each expression is written twice: as typed into a numeric field, and as
a fully parenthesised Python twin (left-associative "^" through math.pow,
signs bound to their operand), which Python evaluates. Prints one line per
case: previous value (hex bits), expression, error flag, value (hex bits).
  python3 express_gen.py [count [seed]]"""
import math
import random
import struct
import sys


def bits(v):
    return struct.pack('<d', v).hex()


def pw(x, y):
    r = math.pow(x, y)  # raises on a domain error or an overflow
    if math.isinf(r) or math.isnan(r):
        raise OverflowError
    return r


class Gen:
    def __init__(self, rng):
        self.r = rng

    def blank(self):
        return self.r.choice(['', '', '', ' ', '\t', '  '])

    def number(self):
        r = self.r
        kind = r.randrange(9)
        if kind == 0:
            lex = str(r.randrange(0, 10) if r.randrange(4) == 0 else r.randrange(1, 10))
        elif kind == 1:
            lex = str(r.randrange(0, 100000))
        elif kind == 2:
            lex = '%d.%d' % (r.randrange(0, 1000), r.randrange(0, 1000))
        elif kind == 3:
            lex = '.' + str(r.randrange(0, 10000))
        elif kind == 4:
            lex = str(r.randrange(1, 1000)) + '.'
        elif kind == 5:
            lex = '%d.%de%s%d' % (r.randrange(0, 100), r.randrange(0, 100),
                                  r.choice(['', '+', '-']), r.randrange(0, 12))
        elif kind == 6:
            # long digit strings: no fixed buffer on the reading side
            lex = ''.join(r.choice('0123456789') for _ in range(r.randrange(30, 90)))
            if r.randrange(2):
                lex += '.' + ''.join(r.choice('0123456789') for _ in range(r.randrange(1, 60)))
            lex += 'e-' + str(len(lex) - r.randrange(1, 6))
        elif kind == 7:
            lex = '%dE%d' % (r.randrange(1, 10), r.randrange(0, 320))
        else:
            lex = str(r.randrange(1, 4))
        return lex

    def term(self, depth):
        r = self.r
        if depth > 0 and r.randrange(5) == 0:
            text, twin = self.expr(depth - 1)
            return '(' + self.blank() + text + self.blank() + ')', '(' + twin + ')'
        sign = r.choice(['', '', '+', '-'])
        if r.randrange(6) == 0:
            return sign + self.blank() + '@', '(' + sign + 'P)'
        lex = self.number()
        return sign + self.blank() + lex, "(%sfloat('%s'))" % (sign, lex)

    def exponent(self):
        r = self.r
        sign = r.choice(['', '', '+', '-'])
        lex = r.choice([str(r.randrange(0, 4)), '2.', '1e0', '3', '2', '0.5'])
        return sign + self.blank() + lex, "(%sfloat('%s'))" % (sign, lex)

    def power(self, depth):
        text, twin = self.term(depth)
        for _ in range(self.r.choice([0, 0, 0, 0, 1, 1, 2])):
            t, w = self.exponent() if self.r.randrange(6) else self.term(depth)
            text += self.blank() + '^' + self.blank() + t
            twin = 'pw(%s, %s)' % (twin, w)
        return text, twin

    def product(self, depth):
        text, twin = self.power(depth)
        for _ in range(self.r.choice([0, 0, 0, 1, 1, 2])):
            op = self.r.choice('*/')
            t, w = self.power(depth)
            text += self.blank() + op + self.blank() + t
            twin = '(%s %s %s)' % (twin, op, w)
        return text, twin

    def expr(self, depth):
        text, twin = self.product(depth)
        for _ in range(self.r.choice([0, 0, 1, 1, 2, 3])):
            op = self.r.choice('+-')
            t, w = self.product(depth)
            text += self.blank() + op + self.blank() + t
            twin = '(%s %s %s)' % (twin, op, w)
        return text, twin


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261218
    rng = random.Random(seed)
    gen = Gen(rng)
    out = []
    for _ in range(count):
        prev = rng.choice([0.0, 1.0, -2.5, rng.uniform(-1e3, 1e3), rng.uniform(-1, 1) * 1e200])
        text, twin = gen.expr(2)
        text = gen.blank() + text + gen.blank()
        try:
            value = eval(twin, {'pw': pw, 'float': float, 'P': prev})
            flag = 0
        except (ZeroDivisionError, OverflowError, ValueError):
            value, flag = prev, 1
        out.append('%s\t%s\t%d\t%s' % (bits(prev), text.replace('\t', '\\t'), flag, bits(value)))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
