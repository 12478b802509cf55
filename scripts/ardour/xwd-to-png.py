#!/usr/bin/env python3
# Converts an X window dump (xwd, 24/32-bit TrueColor) to PNG with the standard library only.
#   xwd-to-png.py in.xwd out.png
import struct
import sys
import zlib


def main(source, target):
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bpp, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if bpp not in (24, 32) or depth not in (24, 32):
        sys.exit("only 24 and 32 bits per pixel dumps are read (this one has %d)" % bpp)
    size = bpp // 8
    offset = header_size + ncolors * 12
    shift = lambda mask: (mask & -mask).bit_length() - 1
    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    fmt = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * size]
        if size == 4:
            pixels = struct.unpack(fmt + "%dI" % width, line)
        else:
            order = (lambda b: b[0] | b[1] << 8 | b[2] << 16) if byte_order == 0 else (
                lambda b: b[2] | b[1] << 8 | b[0] << 16)
            pixels = [order(line[i:i + 3]) for i in range(0, len(line), 3)]
        row = bytearray(b"\0")
        for p in pixels:
            row += bytes(((p >> rs) & 255, (p >> gs) & 255, (p >> bs) & 255))
        rows.append(bytes(row))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    open(target, "wb").write(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
