#!/usr/bin/env python3
"""An archive reader of its own, from the published Ogawa container and the
Alembic layout on it, for checking what the engine writes. Prints one line per
fact:
  info KEY VALUE                      archive information
  ts INDEX TIME_PER_CYCLE MAX N T0..  time samplings
  object PATH SCHEMA                  every object below the top, depth first
  sample PATH PROPERTY TS K V...      every sample of .vals (transforms),
                                      .core (cameras) and of the polygon
                                      meshes' P, .faceIndices, .faceCounts,
                                      uv, N and .selfBnds
usage: abc_read.py ARCHIVE REPORT
"""
import struct
import sys

import numpy as np

DATA = 1 << 63
PODS = {0: "?", 1: "B", 2: "b", 3: "H", 4: "h", 5: "I", 6: "i", 7: "Q", 8: "q",
        9: "e", 10: "f", 11: "d"}


class Ogawa:
    def __init__(self, raw):
        if raw[:5] != b"Ogawa" or raw[5] != 0xFF or raw[6:8] != b"\x00\x01":
            raise ValueError("not a finished Ogawa file")
        self.raw = raw
        (self.root,) = struct.unpack_from("<Q", raw, 8)

    def children(self, group):
        if group == 0:
            return []
        (n,) = struct.unpack_from("<Q", self.raw, group)
        return list(struct.unpack_from("<%dQ" % n, self.raw, group + 8))

    def data(self, word):
        assert word & DATA
        at = word & ~DATA
        if at == 0:
            return b""
        (n,) = struct.unpack_from("<Q", self.raw, at)
        return self.raw[at + 8: at + 8 + n]


def metadata(text):
    out = {}
    for pair in text.split(";"):
        if "=" in pair:
            k, v = pair.split("=", 1)
            out[k] = v
    return out


class Archive:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.o = Ogawa(f.read())
        root = self.o.children(self.o.root)
        assert struct.unpack("<i", self.o.data(root[0]))[0] == 0, "file version"
        self.info = metadata(self.o.data(root[3]).decode())
        self.samplings = []
        buf, pos = self.o.data(root[4]), 0
        while pos < len(buf):
            mx, tpc, n = struct.unpack_from("<IdI", buf, pos)
            pos += 16
            times = list(struct.unpack_from("<%dd" % n, buf, pos))
            pos += 8 * n
            self.samplings.append((tpc, mx, times))
        self.meta = [{}]
        buf, pos = self.o.data(root[5]), 0
        while pos < len(buf):
            n = buf[pos]
            self.meta.append(metadata(buf[pos + 1: pos + 1 + n].decode()))
            pos += 1 + n
        self.top = root[2]

    def objects(self, group):
        """(name, metadata, group) of the children of an object group."""
        kids = self.o.children(group)
        raw = self.o.data(kids[-1])[:-32]
        out, pos = [], 0
        while pos < len(raw):
            (n,) = struct.unpack_from("<I", raw, pos)
            name = raw[pos + 4: pos + 4 + n].decode()
            pos += 4 + n
            mi = raw[pos]
            pos += 1
            if mi == 0xFF:
                (m,) = struct.unpack_from("<I", raw, pos)
                md = metadata(raw[pos + 4: pos + 4 + m].decode())
                pos += 4 + m
            else:
                md = self.meta[mi]
            out.append((name, md, kids[len(out) + 1]))
        return out

    def properties(self, group):
        """name -> header dict of a compound group's properties."""
        kids = self.o.children(group)
        raw = self.o.data(kids[-1])
        out, pos, i = {}, 0, 0
        while pos < len(raw):
            (info,) = struct.unpack_from("<I", raw, pos)
            pos += 4
            size = (1, 2, 4)[(info >> 2) & 3]
            fmt = {1: "<B", 2: "<H", 4: "<I"}[size]

            def take():
                nonlocal pos
                (v,) = struct.unpack_from(fmt, raw, pos)
                pos += size
                return v
            h = {"kind": info & 3, "group": kids[i]}
            if h["kind"]:
                h["pod"] = (info >> 4) & 15
                h["extent"] = (info >> 12) & 255
                h["n"] = take()
                if info & 0x200:
                    h["first"], h["last"] = take(), take()
                elif info & 0x800:
                    h["first"] = h["last"] = 0
                else:
                    h["first"], h["last"] = 1, h["n"] - 1
                h["ts"] = take() if info & 0x100 else 0
            n = take()
            h["name"] = raw[pos: pos + n].decode()
            pos += n
            mi = (info >> 20) & 255
            if mi == 0xFF:
                m = take()
                h["meta"] = metadata(raw[pos: pos + m].decode())
                pos += m
            else:
                h["meta"] = self.meta[mi]
            out[h["name"]] = h
            i += 1
        return out

    def samples(self, h):
        kids = self.o.children(h["group"])
        step = 1 if h["kind"] == 1 else 2  # 3: an array whose samples hold one value each
        for k in range(h["n"]):
            if k < h["first"] or (h["first"] == 0 and h["last"] == 0):
                s = 0
            elif k >= h["last"]:
                s = h["last"] - h["first"] + 1
            else:
                s = k - h["first"] + 1
            raw = self.o.data(kids[step * s])[16:]
            yield k, np.frombuffer(raw, dtype="<" + PODS[h["pod"]])


def main():
    a = Archive(sys.argv[1])
    out = open(sys.argv[2], "w")
    for k, v in a.info.items():
        out.write("info %s %s\n" % (k, v.replace(" ", "\x01")))
    for i, (tpc, mx, times) in enumerate(a.samplings):
        out.write("ts %d %r %d %d %s\n" % (i, tpc, mx, len(times), " ".join(repr(t) for t in times)))

    def walk(group, path):
        for name, md, g in a.objects(group):
            p = path + "/" + name
            schema = md.get("schema", "-")
            out.write("object %s %s\n" % (p, schema))
            props = a.properties(a.o.children(g)[0])
            for title, want in ((".xform", ".vals"), (".geom", ".core"), (".geom", "P"), (".geom", ".faceIndices"),
                                (".geom", ".faceCounts"), (".geom", "uv"), (".geom", "N"), (".geom", ".selfBnds")):
                if title in props:
                    inner = a.properties(props[title]["group"])
                    if want in inner:
                        h = inner[want]
                        for k, v in a.samples(h):
                            out.write("sample %s %s %d %d %s\n" % (p, want, h["ts"], k,
                                      " ".join(repr(float(x)) for x in v)))
            walk(g, p)
    walk(a.top, "")
    out.close()


if __name__ == "__main__":
    main()
