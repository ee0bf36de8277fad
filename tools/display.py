#!/usr/bin/python3
"""Exits 0 when the display that DISPLAY or WAYLAND_DISPLAY names accepts a connection, else 1.

./run asks this before building: the program is a window and cannot start without one.
"""
import os
import socket
import sys

# Enough for a local or LAN display server to accept; a dead one refuses at once.
CONNECT_TIMEOUT_S = 2
X_TCP_BASE_PORT = 6000


def reachable(family, address):
    try:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(CONNECT_TIMEOUT_S)
            s.connect(address)
        return True
    except (OSError, ValueError):
        return False


def x_display(name):
    """[host]:number[.screen]: a local socket (also in the abstract namespace) or TCP."""
    host, sep, rest = name.rpartition(":")
    number = rest.split(".")[0]
    if not sep or not number.isdigit():
        return False
    if host in ("", "unix") or host.startswith("/"):
        path = host if host.startswith("/") else f"/tmp/.X11-unix/X{number}"
        return reachable(socket.AF_UNIX, path) or reachable(socket.AF_UNIX, "\0" + path)
    return reachable(socket.AF_INET, (host, X_TCP_BASE_PORT + int(number)))


def wayland_display(name):
    path = name if name.startswith("/") else os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), name)
    return os.path.isabs(path) and reachable(socket.AF_UNIX, path)


def main():
    x = os.environ.get("DISPLAY", "")
    wayland = os.environ.get("WAYLAND_DISPLAY", "")
    return 0 if (x and x_display(x)) or (wayland and wayland_display(wayland)) else 1


if __name__ == "__main__":
    sys.exit(main())
