#!/usr/bin/env python3
"""A loopback port for a listener a test starts, printed.

  freeport.py OWNER-PID

The port lies below the kernel's range of ports it hands out itself (to
bind(0) and to outgoing connections), so no connection beside the test takes
it; it is free now, and kept for OWNER-PID by a folder under
$ZV_PORTS_DIR (default /tmp/zvtest-ports) holding its id, so no other test
draws it while OWNER-PID runs. A folder whose owner has ended is taken over.
"""
import os
import random
import socket
import sys
import time

HELD = os.environ.get("ZV_PORTS_DIR", "/tmp/zvtest-ports")


def kernel_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def owner_alive(folder):
    try:
        with open(os.path.join(folder, "owner")) as f:
            pid = int(f.read())
    except FileNotFoundError:
        # Being written by its taker: alive unless left that way long ago.
        try:
            return time.time() - os.stat(folder).st_mtime < 60
        except FileNotFoundError:
            return False
    except (OSError, ValueError):
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def reserve(port, owner):
    folder = os.path.join(HELD, str(port))
    try:
        os.mkdir(folder)
    except FileExistsError:
        if owner_alive(folder):
            return False
        # A stale one: moved aside atomically, so two takers cannot both win.
        aside = "%s.stale.%d" % (folder, os.getpid())
        try:
            os.rename(folder, aside)
        except OSError:
            return False
        for name in os.listdir(aside):
            os.unlink(os.path.join(aside, name))
        os.rmdir(aside)
        try:
            os.mkdir(folder)
        except FileExistsError:
            return False
    with open(os.path.join(folder, "owner.new"), "w") as f:
        f.write(str(owner))
    os.rename(os.path.join(folder, "owner.new"), os.path.join(folder, "owner"))
    return True


def free_now(port):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def main():
    owner = int(sys.argv[1])
    top = kernel_low()
    lo = max(1024, top - 12000)
    if top - lo < 100:
        print("freeport: the kernel hands out ports from %d: none below it to use" % top, file=sys.stderr)
        return 1
    os.makedirs(HELD, exist_ok=True)
    rng = random.SystemRandom()
    for _ in range(2000):
        port = rng.randrange(lo, top)
        if not reserve(port, owner):
            continue
        if free_now(port):
            print(port)
            return 0
        release(port)
    print("freeport: no free port in %d-%d" % (lo, top - 1), file=sys.stderr)
    return 1


def release(port):
    folder = os.path.join(HELD, str(port))
    for name in ("owner", "owner.new"):
        try:
            os.unlink(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    try:
        os.rmdir(folder)
    except OSError:
        pass


sys.exit(main())
