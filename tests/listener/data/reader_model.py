"""A model of the remote-control token reader and stack verbs, fed random bytes.

Written from the protocol's rules, apart from the C++: the PIN line, then
words, numbers and quoted texts; the stack verbs CLEARSTACK, DUPL1, POP1,
RETRIEVE1 and DEPTH; constants push their number; other command verbs are
not modelled (an example reaching one is set aside). Each example is sent over a real socket to the running
listener, the write side is closed, and every byte that comes back must equal
the model's.

    reader_model.py PORT PIN VERBS_FILE [EXAMPLES]
"""
import math
import re
import socket
import sys

from hypothesis import HealthCheck, given, settings, assume, strategies as st

PORT, PIN, VERBS = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3]
EXAMPLES = int(sys.argv[4]) if len(sys.argv) > 4 else 400

TABLE = {}
for line in open(VERBS):
    name, code, kind = line.split()
    TABLE[name.encode()] = (int(code), int(kind))
STACK_VERBS = [b"CLEARSTACK", b"DUPL1", b"POP1", b"RETRIEVE1", b"DEPTH"]
CONSTANTS = [n for n, (c, k) in TABLE.items() if k == 3]

TOKEN_MAX = 1024
QUOTED_MAX = 1017
LF, CR, BS, TAB = 0x0A, 0x0D, 0x08, 0x09


class Unmodelled(Exception):
    pass


WS = rb"[ \t\n\v\f\r]*"
INT_RE = re.compile(WS + rb"([+-]?[0-9]+)")
HEX_RE = re.compile(WS + rb"([+-]?)0[xX]((?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?)")
DEC_RE = re.compile(WS + rb"([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)")
SPECIAL_RE = re.compile(WS + rb"([+-]?)(infinity|inf|nan(?:\([0-9A-Za-z_]*\))?)", re.I)


def atoi(t):
    """atoi, with values beyond 32 bits clamped."""
    m = INT_RE.match(t)
    if not m:
        return 0
    return max(-2**31, min(2**31 - 1, int(m.group(1))))


def atof(t):
    m = HEX_RE.match(t)
    if m:
        v = float.fromhex("0x" + m.group(2).decode())
        return -v if m.group(1) == b"-" else v
    m = SPECIAL_RE.match(t)
    if m:
        v = float("nan") if m.group(2).lower().startswith(b"nan") else float("inf")
        return -v if m.group(1) == b"-" else v
    m = DEC_RE.match(t)
    if m:
        # An exponent without digits is not taken.
        return float(m.group(1))
    return 0.0


def send_double(v):
    if math.isnan(v):
        return b"-nan " if math.copysign(1, v) < 0 else b"nan "
    if math.isinf(v):
        return b"-inf " if v < 0 else b"inf "
    return (b"%.15e " % v)


def send_quoted(text):
    out = bytearray(b'"')
    between = 0
    for c in text:
        if between >= QUOTED_MAX:
            break
        esc = {0x22: b'\\"', 0x5C: b"\\\\", 0x08: b"\\b", 0x0A: b"\\n"}.get(c)
        if esc:
            out += esc
            between += 2
        else:
            out.append(c)
            between += 1
    return bytes(out) + b'" '


class Model:
    def __init__(self):
        self.stack = []
        self.out = bytearray()

    def word(self, w):
        if w not in TABLE:
            self.out += b"BADCMD "
            return
        code, kind = TABLE[w]
        if kind == 3:
            self.stack.append(("i", code))
        elif w == b"CLEARSTACK":
            self.stack.clear()
        elif w == b"DUPL1":
            if self.stack:
                self.stack.append(self.stack[-1])
            else:
                self.out += b"BADCMD "
        elif w == b"POP1":
            if self.stack:
                self.stack.pop()
        elif w == b"RETRIEVE1":
            if not self.stack:
                self.out += b"BADARG "
                return
            k, v = self.stack.pop()
            self.out += b"%d " % v if k == "i" else send_double(v) if k == "d" else send_quoted(v)
        elif w == b"DEPTH":
            self.out += b"%d " % len(self.stack)
        else:
            raise Unmodelled(w)  # the lock verbs and the scene's

    def end_token(self, tok):
        t = bytes(tok).split(b"\0")[0]
        if t[:1].isalpha() and t[:1].isascii():
            self.word(t)
        elif b"." in t:
            self.stack.append(("d", atof(t)))
        else:
            self.stack.append(("i", atoi(t)))

    def run(self, data):
        line = bytearray()
        i = 0
        # The PIN line.
        while True:
            if i >= len(data):
                return bytes(self.out)
            c = data[i]
            i += 1
            if c == CR:
                continue
            if c == BS and line:
                line.pop()
                continue
            if c == LF:
                if bytes(line) != PIN:
                    return b""
                break
            if len(line) < TOKEN_MAX:
                line.append(c)
        tok = None
        escape = False
        for c in data[i:]:
            if tok is None:
                if c == LF:
                    self.out += b"\r\n"
                elif c not in (BS, TAB, CR, 0x20):
                    tok = bytearray([c])
                    escape = False
                continue
            if tok[0] != 0x22:
                if c == BS:
                    tok.pop()
                    if not tok:
                        tok = None
                elif c in (TAB, LF, CR, 0x20):
                    self.end_token(tok)
                    tok = None
                    if c == LF:
                        self.out += b"\r\n"
                elif len(tok) < TOKEN_MAX:
                    tok.append(c)
                continue
            if c == 0x22 and escape:
                tok[-1] = 0x22
                escape = False
                continue
            if c == 0x22:
                self.stack.append(("s", bytes(tok[1:]).split(b"\0")[0]))
                tok = None
                continue
            if escape:
                escape = False
                if c == 0x5C:
                    continue
                if c == ord("b"):
                    tok[-1] = BS
                    continue
                if c == ord("n"):
                    tok[-1] = LF
                    continue
            if c == 0x5C:
                if len(tok) < TOKEN_MAX:  # a backslash that does not fit starts nothing
                    tok.append(c)
                    escape = True
            elif c == BS:
                tok.pop()
                if not tok:
                    tok = None
            elif len(tok) < TOKEN_MAX:
                tok.append(c)
        return bytes(self.out)


def exchange(data):
    s = socket.create_connection(("127.0.0.1", PORT))
    s.sendall(data)
    s.shutdown(socket.SHUT_WR)
    got = bytearray()
    s.settimeout(20)
    while True:
        b = s.recv(65536)
        if not b:
            break
        got += b
    s.close()
    return bytes(got)


pieces = st.one_of(
    st.sampled_from([b" ", b"\t", b"\r", b"\n", b"\x08", b"\r\n"]),
    st.sampled_from(STACK_VERBS + [b"depth", b"Xq", b"PREF_MMORIN"]),
    st.sampled_from(CONSTANTS),
    st.integers(min_value=-2**40, max_value=2**40).map(lambda n: str(n).encode()),
    st.floats(allow_nan=False).map(lambda f: repr(f).encode()),
    st.text(alphabet="0123456789.+-eExXpP_abf", min_size=1, max_size=8).map(str.encode),
    st.binary(max_size=12).map(lambda b: b'"' + b + b'"'),
    st.lists(st.sampled_from([b"a", b"\\", b'"', b"n", b"b", b"\n", b" ", b"\x08", b"\x00", b"\xff"]),
             max_size=12).map(lambda l: b'"' + b"".join(l)),
    st.lists(st.sampled_from([b"a", b"\\", b'"', b"n", b"b", b"q", b"\n", b"\x08", b"\x00"]),
             max_size=10).map(lambda l: b'"' + b"".join(l) + b'" RETRIEVE1 RETRIEVE1 '),
    st.just(b"RETRIEVE1"),
    st.just(b"DUPL1 RETRIEVE1"),
    st.binary(max_size=16),
    st.integers(min_value=1000, max_value=2100).map(lambda n: b'"' + b"\\" * n + b'" RETRIEVE1 '),
    st.tuples(st.integers(min_value=1010, max_value=1030), st.sampled_from([b"x", b"\\n", b"\\"])).map(
        lambda t: b'"' + b"y" * t[0] + t[1] * 3 + b'" RETRIEVE1 '),
    st.integers(min_value=1000, max_value=1100).map(lambda n: b"A" * n + b" "),
)
pins = st.one_of(st.just(PIN + b"\n"), st.just(PIN[:3] + b"X\x08" + PIN[3:] + b"\r\n"),
                 st.binary(max_size=12).map(lambda b: b + b"\n"))


@settings(max_examples=EXAMPLES, deadline=None, database=None, suppress_health_check=list(HealthCheck))
@given(pins, st.lists(pieces, max_size=60), st.lists(st.sampled_from([b" ", b""]), max_size=60))
def test_reader(pin, parts, seps):
    data = pin + b"".join(p + (seps[i] if i < len(seps) else b" ") for i, p in enumerate(parts))
    try:
        want = Model().run(data)
    except Unmodelled:
        assume(False)
        return
    got = exchange(data)
    assert got == want, (data, got, want)


if __name__ == "__main__":
    test_reader()
    print("model and listener agree")
