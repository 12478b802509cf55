#!/usr/bin/env python3
"""Independent model of the audio-file writer: builds the exact bytes of a few RIFF/RF64 files with struct,
including the triangular dither generator and the quantiser, so that the C++ writer can be compared byte
for byte. Usage: wave_golden.py <case> <output path>. The cases mirror tests/Other/CWaveFileWriteTest.cpp."""
import math
import struct
import sys

M64 = (1 << 64) - 1


def sample(i, c):
    """The test signal: exact in binary floating point, partly beyond full scale."""
    return ((i * 7919 + c * 104729) % 65536 - 32768) / 32768.0 * 1.25


class Dither:
    def __init__(self, seed):
        self.seed, self.lcg, self.hash = seed, 0, 0
        for _ in range(5):
            self.step()

    def step(self):
        self.seed = (self.seed * (self.lcg * 2 + 1)) & M64
        rs = ((self.seed << 32) | (self.seed >> 32)) & M64
        self.hash = (self.hash + rs + 0xAAAAAAAAAAAAAAAA) & M64
        self.lcg = (self.lcg + self.seed + 0x5555555555555555) & M64
        self.seed ^= self.hash
        return rs ^ self.lcg

    def noise(self):
        o = self.step()
        return float((o & 0xFFFFFFFF) - (o >> 32)) * 2.0 ** -32


def quantise(x, noise, real, physical):
    v = x * 2.0 ** (real - 1) + noise
    q = math.floor(v + 0.5) if v >= 0 else -math.floor(0.5 - v)
    q *= 2 ** (physical - real)
    lo, hi = -(2 ** (physical - 1)), 2 ** (physical - 1) - 1
    return max(lo, min(hi, q))


def int_bytes(q, physical):
    if physical == 8:
        return struct.pack('<B', q + 128)
    return (q & ((1 << physical) - 1)).to_bytes(physical // 8, 'little')


def samples(frames, channels, real, physical, first_seed, is_float=False):
    if is_float:
        fmt = '<f' if physical == 32 else '<d'
        return b''.join(struct.pack(fmt, sample(i, c)) for i in range(frames) for c in range(channels))
    dithers = [Dither(first_seed + c) for c in range(channels)]
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            out += int_bytes(quantise(sample(i, c), dithers[c].noise(), real, physical), physical)
    return bytes(out)


def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def fmt_chunk(channels, rate, physical, real, is_float, mask):
    align = channels * physical // 8
    if mask:
        body = struct.pack('<HHIIHHHHI', 0xFFFE, channels, rate, rate * align, align, physical, 22, real, mask)
        body += struct.pack('<IHH8s', 3 if is_float else 1, 0, 0x10, bytes.fromhex('800000aa00389b71'))
    else:
        body = struct.pack('<HHIIHH', 3 if is_float else 1, channels, rate, rate * align, align, physical)
    return chunk(b'fmt ', body)


def info_string(tag, text):
    data = text.encode('latin-1') + b'\0'
    return tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')


def build(channels, rate, physical, real, frames, *, is_float=False, mask=0, first_seed=1001, bext=None,
          trailing=b'', rf64_threshold=0xFFFFFFFF):
    head = b'RIFF' + struct.pack('<I', 0) + b'WAVE' + b'junk' + struct.pack('<I', 28) + bytes(28)
    if bext is not None:
        head += chunk(b'bext', bext)
    head += fmt_chunk(channels, rate, physical, real, is_float, mask)
    data_pos = len(head)
    data = samples(frames, channels, real, physical, first_seed, is_float)
    body = head + b'data' + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'') + trailing
    riff = len(body) - 8
    if riff < rf64_threshold:
        return body[:4] + struct.pack('<I', riff) + body[8:]
    out = bytearray(body)
    out[0:8] = b'RF64' + struct.pack('<I', 0xFFFFFFFF)
    out[12:48] = b'ds64' + struct.pack('<IQQQI', 28, riff, len(data), frames, 0)
    out[data_pos + 4:data_pos + 8] = struct.pack('<I', 0xFFFFFFFF)
    return bytes(out)


def meta_file():
    # Markers: (id, position, blockStart frames, sampleOffset frames, length, label); file of 3 stereo 24-bit frames (6 bytes each).
    markers = [(1, 10, 0, 0, 0, 'ab'), (2, -3, 1, 2, 4410, ''), (7, 1, 0, 0, 0, 'xyz')]
    cue = struct.pack('<I', len(markers))
    for mid, pos, start, offset, _, _ in markers:
        cue += struct.pack('<II4sIII', mid, max(0, min(pos, 2)), b'data', 0, 6 * start, 6 * offset)
    adtl = b''
    for mid, _, _, _, length, _ in markers:
        if length:
            adtl += b'ltxt' + struct.pack('<IIIII', 20, mid, length, 0x206E6772, 0) + struct.pack('<I', 0)
    for mid, _, _, _, _, label in markers:
        text = label.encode('latin-1') + b'\0'
        adtl += b'labl' + struct.pack('<II', len(text) + 4, mid) + text + (b'\0' if len(text) % 2 else b'')
    info = (info_string(b'INAM', 'abc') + info_string(b'ICMT', 'abcd') + info_string(b'ISFT', 'tool')
            + info_string(b'IART', 'me'))
    smpl = struct.pack('<9I', 1, 2, 3, 60, 0, 0, 0, 1, 3) + struct.pack('<6I', 5, 0, 1, 2, 0, 0) + b'\1\2\3'
    history = b'A=PCM,F=48000,W=24,M=stereo,T=tool\r\n'
    bext = (b'desc'.ljust(256, b'\0') + b'origin'.ljust(32, b'\0') + b'ref'.ljust(32, b'\0') + b'2026-12-12'
            + b'10:11:12' + struct.pack('<QH', 0x100000002, 1) + bytes(range(64)) + bytes(190) + history)
    trailing = (chunk(b'cue ', cue) + chunk(b'LIST', b'adtl' + adtl) + chunk(b'LIST', b'INFO' + info)
                + chunk(b'smpl', smpl))
    return build(2, 48000, 24, 24, 3, bext=bext, trailing=trailing)


CASES = {
    'empty16': lambda: build(1, 44100, 16, 16, 0),
    'dither16': lambda: build(2, 48000, 16, 16, 40000),
    'mono24': lambda: build(1, 44101, 24, 24, 3),
    'ext20in24': lambda: build(2, 96000, 24, 20, 700, mask=3),
    'u8': lambda: build(3, 22050, 8, 8, 101),
    'float32': lambda: build(2, 44100, 32, 32, 5, is_float=True),
    'rf64': lambda: build(1, 8000, 16, 16, 5, rf64_threshold=50),
    'meta': meta_file,
}

if __name__ == '__main__':
    with open(sys.argv[2], 'wb') as f:
        f.write(CASES[sys.argv[1]]())
