#!/usr/bin/env python3
"""Turns the PPM frames that golden-frame tests write (QEL_WRITE_FRAMES=<folder>) into PNG files.

Usage: scripts/frames-to-png.py <file.ppm>... [-o <folder>]   (PNG beside each PPM without -o)
"""
import os
import struct
import sys
import zlib


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit P6 file")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def main(argv):
    folder = None
    if "-o" in argv:
        i = argv.index("-o")
        folder = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    for src in argv:
        width, height, rgb = read_ppm(src)
        name = os.path.splitext(os.path.basename(src))[0] + ".png"
        write_png(os.path.join(folder or os.path.dirname(src), name), width, height, rgb)


if __name__ == "__main__":
    main(sys.argv[1:])
