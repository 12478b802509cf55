#!/usr/bin/env python3
"""Writes the seed files of the audio-file reader's fuzz run into the folder given: small WAVE, RF64,
WAVE64, AIFF and AIFF-C files with cue, LIST, smpl and bext chunks, built with struct."""
import os
import struct
import sys


def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def fmt(tag, channels, align, bits, ext=b''):
    return chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, 8000, 8000 * align, align, bits) + ext)


def riff(chunks, form=b'RIFF', size=None):
    body = b'WAVE' + b''.join(chunks)
    return form + struct.pack('<I', len(body) if size is None else size) + body


def guid(d1, d2, d3, tail):
    return struct.pack('<IHH', d1, d2, d3) + bytes.fromhex(tail)


TAIL = '8cd100c04f8edb8a'


def w64(chunks):
    body = b''
    for g, payload in chunks:
        body += g + struct.pack('<Q', len(payload) + 24) + payload + bytes(-len(payload) % 8)
    header = guid(0x66666972, 0x912E, 0x11CF, 'a5d628db04c10000')
    return header + struct.pack('<Q', 40 + len(body)) + guid(0x65766177, 0xACF3, 0x11D3, TAIL) + body


def aiff(form, chunks):
    body = form + b''.join(c + struct.pack('>I', len(b)) + b + (b'\0' if len(b) % 2 else b'') for c, b in chunks)
    return b'FORM' + struct.pack('>I', len(body)) + body


def comm(channels, frames, bits, compression=None):
    rate = bytes.fromhex('400dfa00000000000000')  # 8000
    body = struct.pack('>HIH', channels, frames, bits) + rate
    return body + (compression + b'\0\0' if compression else b'')


samples16 = struct.pack('<8h', 0, 1000, -1000, 32767, -32768, 5, 6, 7)
cue = chunk(b'cue ', struct.pack('<I', 1) + struct.pack('<II4sIII', 1, 2, b'data', 0, 0, 0))
adtl = chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'mark\0')
             + chunk(b'ltxt', struct.pack('<II4sHHHH', 1, 2, b'rgn ', 0, 0, 0, 0)))
info = chunk(b'LIST', b'INFO' + chunk(b'INAM', b'name\0') + chunk(b'IART', b'me\0'))
smpl = chunk(b'smpl', struct.pack('<9I', 0, 0, 0, 60, 0, 0, 0, 1, 2) + struct.pack('<6I', 1, 0, 0, 3, 0, 0) + b'xy')
bext = chunk(b'bext', bytes(602) + b'A=PCM\r\n')


def rf64(chunks_after_ds64):
    rest = b''.join(chunks_after_ds64)
    riff_size = 4 + 8 + 28 + len(rest)
    ds64 = chunk(b'ds64', struct.pack('<QQQI', riff_size, len(samples16), 4, 0))
    return riff([ds64, rest], b'RF64', 0xFFFFFFFF)

ext = struct.pack('<HHI', 22, 24, 3) + guid(1, 0, 0x10, '800000aa00389b71')

seeds = {
    'wav16': riff([fmt(1, 2, 4, 16), chunk(b'data', samples16), cue, adtl, info, smpl, bext]),
    'wav_ext24': riff([fmt(0xFFFE, 2, 6, 24, ext), chunk(b'data', bytes(18))]),
    'wav_float': riff([fmt(3, 1, 4, 32), chunk(b'data', struct.pack('<3f', 0.5, -1.5, 2.0))]),
    'wav_u8': riff([fmt(1, 1, 1, 8), chunk(b'data', b'\x00\x80\xff')]),
    'rf64': rf64([fmt(1, 2, 4, 16), chunk(b'data', samples16)]),
    'w64': w64([(guid(0x20746D66, 0xACF3, 0x11D3, TAIL), struct.pack('<HHIIHH', 1, 2, 8000, 32000, 4, 16)),
                (guid(0x61746164, 0xACF3, 0x11D3, TAIL), samples16),
                (guid(0xABF76256, 0x392D, 0x11D2, '86c700c04f8edb8a'),
                 struct.pack('<IIIQQII', 1, 1, 0, 2, 1, 4, 0) + 'ab'.encode('utf-16-le')),
                (guid(0x925F94BC, 0x525A, 0x11D2, '86dc00c04f8edb8a'),
                 struct.pack('<III', 1, 0x4D414E49, 4) + 'nm'.encode('utf-16-le'))]),
    'aiff': aiff(b'AIFF', [(b'COMM', comm(2, 4, 16)), (b'NAME', b'x'),
                           (b'SSND', struct.pack('>II', 0, 0) + samples16)]),
    'aifc_sowt': aiff(b'AIFC', [(b'COMM', comm(1, 2, 16, b'sowt')), (b'SSND', struct.pack('>II', 2, 0) + bytes(6))]),
    'aifc_fl32': aiff(b'AIFC', [(b'COMM', comm(1, 1, 32, b'fl32')), (b'SSND', struct.pack('>IIf', 0, 0, 0.25))]),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], 'seed_' + name), 'wb') as f:
        f.write(data)
