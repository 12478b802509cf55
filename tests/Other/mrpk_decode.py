#!/usr/bin/env python3
"""Independent MRPK block checker, written from the format description alone.

Reads a file of records, each: u32 n, n content bytes, then one MRPK compressed block (16-byte header and
packed stream). Decodes every block and compares it with its content. Prints "ok <count>" and exits 0 when
all match; prints the first mismatch and exits 1 otherwise.
"""
import struct
import sys
import zlib


def decode_format2(stream, raw_size):
    if len(stream) < 8:
        raise ValueError("stream shorter than 8 bytes")
    mref = stream[0] & 15
    out = bytearray()
    pos = 1
    carry = 0
    shift = 0
    while pos < len(stream) - 6:
        b = stream[pos]
        pos += 1
        t = (b >> 4) & 3
        k = b & 15
        c = b >> 6
        if t == 0:
            if k:
                count = k
            else:
                v = 0
                for i in range(5):
                    byte = stream[pos]
                    pos += 1
                    v |= (byte & 0x7F) << (7 * i)
                    if not byte & 0x80:
                        break
                count = (v % (1 << 31)) + 16
            carry |= c << shift
            shift += 2
            if pos + count > len(stream):
                raise ValueError("literal run beyond the stream")
            out += stream[pos:pos + count]
            pos += count
            continue
        field = int.from_bytes(stream[pos:pos + t], "little")
        pos += t
        x = ((field << 2) | c) & 0x7FFFFF
        offset = carry | (x << shift)
        carry = field >> 21
        shift = 3 if t == 3 else 0
        if k:
            length = k + mref - 1
        else:
            l1 = stream[pos]
            pos += 1
            length = l1 + mref + 15
            if l1 == 255:
                length += stream[pos]
                pos += 1
        if offset > len(out) or length > offset:
            raise ValueError("bad reference: offset %d length %d at output %d" % (offset, length, len(out)))
        start = len(out) - offset
        out += out[start:start + length]
    if len(out) != raw_size:
        raise ValueError("decoded %d bytes, expected %d" % (len(out), raw_size))
    return bytes(out)


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    count = 0
    while pos < len(data):
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        content = data[pos:pos + n]
        pos += n
        tag, raw, packed, check = struct.unpack_from("<IIII", data, pos)
        if check != zlib.adler32(data[pos + 4:pos + 12], 1):
            print("record %d: header check mismatch" % count)
            return 1
        pos += 16
        stream = data[pos:pos + packed]
        pos += packed
        if raw != n:
            print("record %d: raw size %d, content %d" % (count, raw, n))
            return 1
        try:
            decoded = decode_format2(stream, raw) if packed else b""
        except (ValueError, IndexError) as e:
            print("record %d (n=%d): %s" % (count, n, e))
            return 1
        if decoded != content:
            print("record %d (n=%d): content differs" % (count, n))
            return 1
        count += 1
    print("ok %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
