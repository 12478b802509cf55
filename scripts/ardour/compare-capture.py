#!/usr/bin/env python3
# Compares a capture of the editor with a golden frame, both PNG (8-bit RGB or RGBA), with the standard
# library only. Pixels inside the given rectangles (x,y,w,h; live content such as meters) are skipped.
# Prints how many pixels differ by more than 2 in a channel and where; exits 1 when any do.
#   compare-capture.py capture.png golden.png [x,y,w,h ...]
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s: not a PNG" % path)
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                sys.exit("%s: only 8-bit RGB/RGBA, not interlaced" % path)
        elif kind == b"IDAT":
            idat += chunk
    raw = zlib.decompress(idat)
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([bytes(line[k * bpp:k * bpp + 3]) for k in range(width)])
        prev = line
    return width, height, rows


def main(args):
    if len(args) < 2:
        sys.exit(__doc__)
    w1, h1, a = read_png(args[0])
    w2, h2, b = read_png(args[1])
    if (w1, h1) != (w2, h2):
        print("size %dx%d, golden %dx%d" % (w1, h1, w2, h2))
        return 1
    skip = [tuple(int(v) for v in r.split(",")) for r in args[2:]]
    inside = lambda x, y: any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in skip)
    diff = [(x, y) for y in range(h1) for x in range(w1)
            if not inside(x, y) and max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > 2]
    if not diff:
        print("capture matches the golden frame")
        return 0
    xs, ys = [d[0] for d in diff], [d[1] for d in diff]
    print("%d pixels differ, within x %d..%d, y %d..%d" % (len(diff), min(xs), max(xs), min(ys), max(ys)))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
