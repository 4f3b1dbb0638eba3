#!/usr/bin/env python3
"""One connection to the program's listener: the PIN line, then each LINE
sent in turn with its reply line printed ("closed" when the program closed
the socket).

    listenask.py PORT PIN LINE...
"""
import socket
import sys

s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(sys.argv[2].encode() + b"\n")
buf = b""
for line in sys.argv[3:]:
    s.sendall(line.encode() + b"\n")
    while b"\r\n" not in buf:
        b = s.recv(4096)
        if not b:
            print("closed")
            sys.exit(0)
        buf += b
    reply, buf = buf.split(b"\r\n", 1)
    print(reply.decode())
