#!/usr/bin/env python3
"""A remote-control client for the user-interface tests.

  listenclient.py ask PORT PIN LINE...    sends each line after the PIN line and
                                          prints its reply line ("closed" when the
                                          program closed the socket)
  listenclient.py snoop PORT PIN FILE     "STARTSNOOPING", then every note "SNOOP"
                                          fetches, one a line, into FILE (after a
                                          line "snooping"), until killed
"""
import socket
import sys


class Conn:
    def __init__(self, port, pin):
        self.s = socket.create_connection(("127.0.0.1", port))
        self.s.sendall(pin.encode() + b"\n")
        self.buf = b""

    def ask(self, line):
        self.s.sendall(line.encode() + b"\n")
        while b"\r\n" not in self.buf:
            b = self.s.recv(65536)
            if not b:
                return None
            self.buf += b
        reply, self.buf = self.buf.split(b"\r\n", 1)
        return reply.decode()


def main():
    mode, port, pin = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    c = Conn(port, pin)
    if mode == "ask":
        for line in sys.argv[4:]:
            reply = c.ask(line)
            print("closed" if reply is None else reply, flush=True)
            if reply is None:
                return 0
        return 0
    if mode == "snoop":
        f = open(sys.argv[4], "w")
        f.write("start: [%s]\nsnooping\n" % c.ask("STARTSNOOPING"))
        f.flush()
        while True:
            reply = c.ask("SNOOP")
            if reply is None:
                return 0
            f.write(reply + "\n")
            f.flush()
    return 2


sys.exit(main())
