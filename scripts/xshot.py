#!/usr/bin/env python3
"""Saves the screen of a local X display as a PNG: a look at the private Xvfb display of
`make run`, which nothing else shows (this machine has no xwd or ImageMagick).

  scripts/xshot.py :N shot.png

It speaks the X protocol itself over the display's local socket (/tmp/.X11-unix/XN), without
authorisation, as the displays scripts/wine-env.sh starts allow; 24-bit true-colour screens only.
"""
import socket
import struct
import sys
import zlib


def recv_exactly(conn, n):
    data = bytearray()
    while len(data) < n:
        part = conn.recv(min(n - len(data), 1 << 20))
        if not part:
            raise SystemExit("xshot: the X server closed the connection")
        data += part
    return bytes(data)


def grab(display):
    number = display.lstrip(":").split(".")[0]
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.connect(f"/tmp/.X11-unix/X{number}")
    # Connection setup: little-endian, protocol 11.0, no authorisation.
    conn.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    status, _, _, _, words = struct.unpack("<BBHHH", recv_exactly(conn, 8))
    setup = recv_exactly(conn, words * 4)
    if status != 1:
        raise SystemExit(f"xshot: the X server refused the connection: {setup.decode(errors='replace').strip()}")
    vendor_len, = struct.unpack_from("<H", setup, 16)
    formats = setup[21]
    screen = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
    root, = struct.unpack_from("<I", setup, screen)
    width, height = struct.unpack_from("<HH", setup, screen + 20)
    depth = setup[screen + 38]
    if depth != 24:
        raise SystemExit(f"xshot: a screen of depth {depth}; only 24 is read")
    # GetImage of the whole root window, ZPixmap: 4 bytes a pixel, blue green red unused.
    conn.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, root, 0, 0, width, height, 0xFFFFFFFF))
    head = recv_exactly(conn, 32)
    if head[0] != 1:
        raise SystemExit(f"xshot: GetImage failed (X error {head[1]})")
    length, = struct.unpack_from("<I", head, 4)
    pixels = recv_exactly(conn, length * 4)
    conn.close()
    return width, height, pixels


def png(width, height, bgrx):
    rows = bytearray()
    for y in range(height):
        row = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    width, height, pixels = grab(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(png(width, height, pixels))
    print(f"xshot: {width}x{height} of {sys.argv[1]} in {sys.argv[2]}")


if __name__ == "__main__":
    main()
