#!/usr/bin/env python3
"""Independent reader of preset and bank files, written only from the record layouts (struct + zlib).

    preset_reader.py <file>

The file is one compressed block: a 12-byte header (tag, u32 content size, Adler-32 of the four size
bytes, all little-endian) followed by a zlib stream of exactly that many bytes. An "aprs" block holds one
preset record, an "abnk" block one bank record. Every item value is decoded as a parameter item: the
definition's name, then the stored values (int32 version 1, element size, data type, group count; for
string and raw data the item set comes before the groups; then per group an element count and the values).

Prints one line per fact, for the test to compare:
    block <tag> <size>
    bank <name> <preset count>
    preset <name> <item count>
    item <name> <definition> esize=<n> dtype=<n> groups=<n>
    group <index> <values...>            doubles as %.17g, strings quoted with ''
Exits with status 1 and a message on stderr when anything does not parse or bytes are left over.
"""
import struct
import sys
import zlib


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("end of data at %d (wanted %d bytes)" % (self.pos, n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def string(self):
        n = struct.unpack("<I", self.take(4))[0]
        return self.take(n).decode("utf-8")

    def byte_block(self):
        n = self.i32()
        if n < 0:
            raise ValueError("negative block size")
        return self.take(n)

    def done(self):
        return self.pos == len(self.data)


def read_block(raw):
    if len(raw) < 12:
        raise ValueError("no block header")
    tag, size, check = struct.unpack("<III", raw[:12])
    if zlib.adler32(struct.pack("<I", size)) != check:
        raise ValueError("header check mismatch")
    content = zlib.decompress(raw[12:])
    if len(content) != size:
        raise ValueError("content size %d, header says %d" % (len(content), size))
    return struct.pack("<I", tag).decode("ascii"), content


def describe_item(name, value, out):
    r = Reader(value)
    definition = r.string()
    version, esize, dtype, groups = r.i32(), r.i32(), r.i32(), r.i32()
    if version != 1:
        raise ValueError("item %s: version %d" % (name, version))
    out.append("item %s %s esize=%d dtype=%d groups=%d" % (name, definition, esize, dtype, groups))
    items = {}
    if dtype in (1, 2):
        for _ in range(r.i32()):
            item_id, item_type = r.i32(), r.i32()
            items[item_id] = r.string() if item_type == 1 else r.byte_block()
    for g in range(groups):
        n = r.i32()
        if dtype in (1, 2):
            values = []
            for _ in range(n):
                item = items.get(r.i32())
                values.append("'%s'" % item if isinstance(item, str) else "raw%d" % len(item or b""))
        else:
            values = [format(r.f64(), ".17g") for _ in range(n * esize)]
        out.append(" ".join(["group", str(g)] + values))
    if not r.done():
        raise ValueError("item %s: %d bytes left over" % (name, len(value) - r.pos))


def read_preset(r, out):
    name = r.string()
    count = r.i32()
    out.append("preset %s %d" % (name, max(count, 0)))
    previous = None
    for _ in range(count):
        item_name = r.string()
        key = item_name.encode("utf-8")
        if previous is not None and key <= previous:
            raise ValueError("items out of byte order: %s" % item_name)
        previous = key
        describe_item(item_name, r.byte_block(), out)


def main():
    raw = open(sys.argv[1], "rb").read()
    tag, content = read_block(raw)
    out = ["block %s %d" % (tag, len(content))]
    r = Reader(content)
    if tag == "aprs":
        read_preset(r, out)
    elif tag == "abnk":
        name = r.string()
        count = r.i32()
        out.append("bank %s %d" % (name, max(count, 0)))
        for _ in range(count):
            read_preset(r, out)
    else:
        raise ValueError("unknown tag %s" % tag)
    if not r.done():
        raise ValueError("%d bytes left over" % (len(content) - r.pos))
    print("\n".join(out))


if __name__ == "__main__":
    try:
        main()
    except (ValueError, zlib.error, UnicodeDecodeError, struct.error) as error:
        sys.stderr.write("preset_reader: %s\n" % error)
        sys.exit(1)
