#!/usr/bin/env python3
"""Independent reference model of the diffusor's impulse-response generator.

Written from the generator's description with Python's scalar math functions (which call the same C library
as the C++ code), so for the same inputs it gives the same doubles bit for bit. Prints one line per case:

    type generator channelSeed dry rate length crc32 first_value last_value

crc32 is zlib's CRC-32 of the little-endian bytes of the trimmed response. With the argument "noise" it
prints the first three values of R1 and R2 for seed 0, band 0.
"""
import math
import struct
import sys
import zlib

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF
CAP = 1 << 22
HALF_PI = 1.5707963267948966
TWO_PI = 6.283185307179586


def noise_r1(seed, band, cs, n):
    t = (seed * 2048 + band + cs) & MASK32
    out = []
    for _ in range(n):
        t1 = (30013 * t + 30011) & MASK32
        t2 = (30013 * t1 + 30011) & MASK32
        t3 = (30013 * t2 + 30011) & MASK32
        s = (t1 & 0xFFFFFF) + (t2 & 0xFFFFFF) + (t3 & 0xFFFFFF)
        out.append(float(s) * 2.0 ** -24 - 1.5)
        t = t3
    return out


def tess_step(st):
    seed, lcg, h = st
    e = (seed * (2 * lcg + 1)) & MASK64
    rs = ((e << 32) | (e >> 32)) & MASK64
    h = (h + rs + 0xAAAAAAAAAAAAAAAA) & MASK64
    lcg = (lcg + e + 0x5555555555555555) & MASK64
    seed = e ^ h
    st[0], st[1], st[2] = seed, lcg, h
    return rs ^ lcg


def noise_r2(seed, band, cs, n):
    v = (seed * 16384 + band + cs) & MASK32
    if v >= 1 << 31:
        v -= 1 << 32
    st = [v & MASK64, 0, 0]
    for _ in range(5):
        tess_step(st)
    out = []
    for _ in range(n):
        o1 = tess_step(st)
        o2 = tess_step(st)
        val = (o1 & MASK32) - ((o1 >> 32) + (o2 >> 32)) + (o2 & MASK32)
        out.append(float(val))
    return out


def shape(o, n, typ, dry_mix, energy):
    if n <= 0:
        return
    c = math.cos(dry_mix * 3.141592653589793)
    dry = c * (-0.5) + 0.5
    g = (c * 0.41 + 0.41) / math.sqrt(energy) if energy > 0.0 else 0.0
    inv = 1.0 / n
    if typ in (0, 1):
        r = math.pow(2.0, inv * (-6.643856189774724 if typ == 0 else -4.321928094887363))
        phi = inv * HALF_PI
        a = g * (6.24 if typ == 0 else 5.182)
        h, hp = 1.0, math.sin(HALF_PI - phi)
        k = 2.0 * math.cos(phi)
        for j in range(n):
            o[j] = (a * h) * o[j]
            a = a * r
            h, hp = k * h - hp, h
    elif typ == 2:
        u = HALF_PI / n
        d = g * 2.81
        dp = math.sin(HALF_PI - u) * d
        k = 2.0 * math.cos(u)
        for j in range(n):
            o[j] = o[j] * d
            d, dp = k * d - dp, d
    elif typ == 3:
        v = TWO_PI / n
        off = g * 1.61
        d = g * (-1.61)
        dp = math.sin(-HALF_PI - v) * off
        k = 2.0 * math.cos(v)
        for j in range(n):
            o[j] = (d + off) * o[j]
            d, dp = k * d - dp, d
    else:
        G = g * (2.33 if typ == 4 else 2.068)
        v = TWO_PI / n
        cc = -0.5
        cp = math.sin(-HALF_PI - v) * 0.5
        k = 2.0 * math.cos(v)
        for j in range(n):
            t = math.tanh(cc * 5.0 + 2.5) if typ == 4 else math.tanh(cc * 50.0 + 25.0)
            o[j] = (t * G) * o[j]
            cc, cp = k * cc - cp, cc
    o[0] = dry + o[0]


def coefficients(f, w, gain, rate):
    H = 0.5000000000000001
    P5 = 0.4999999999999999
    X = (f + f) / rate
    K = math.pow(2.0, w * (-0.4624125))
    uL = min(X * K, 0.98)
    uH = min(X, 0.99)
    if abs(uH - 0.5) < 0.01:
        uL = uL * 0.99
        uH = uH * 0.99
    a = uL * uL
    b = uH * uH
    P = a * P5
    tn = math.tan(uH * HALF_PI)
    T = tn * tn
    Z = -2.0 * a * b + H * (a * a + b * b)
    N = H * (-2.0 * a * b) + H * (a * a + b * b)
    DL = N / (Z + P * (4.0 * b * b + 0.25))
    DH = N / (Z + P * (b * b + 1.0))
    EL = DL - 1.0
    EH = DH - 1.0
    R = 1.0 / (EL * EH)
    F = (DL - DH) - (T * DL) * (EH * T)
    q = (DL * (2.0 * EH * T) + F) * R
    k = math.sqrt(-1.0 / EH)
    F2 = math.sqrt(((F + 2.0 * EH * T) + (EL * k) * (2.0 * EH * T)) * R)
    s = math.sqrt(DH)
    am = 1.0 / ((T + k) + F2)
    sq = math.sqrt(q)
    return (((sq + k * s) * gain) * am, ((k * s) * (-2.0 * gain)) * am, ((k * s - sq) * gain) * am,
            ((T - k) * (-2.0)) * am, (F2 - (T + k)) * am)


def band_filter(coef, o, n, tail, resp):
    b0, b1, b2, c1, c2 = coef
    z1 = z2 = 0.0
    for j in range(n + tail):
        x = o[j] if j < n else 0.0
        z = x + (c2 * z2 + c1 * z1)
        resp[j] += b0 * z + (b1 * z1 + b2 * z2)
        z2 = z1
        z1 = z


def round_half_away(v):
    a = abs(v)
    f = math.floor(a)
    r = f + 1 if a - f >= 0.5 else f
    return r if v >= 0 else -r


def trim(resp, m, rate):
    p = math.cos(1256.6370614359173 / rate)
    alpha = (p - 1.0) + math.sqrt((2.0 - p) * (2.0 - p) - 1.0)
    margin = round_half_away(rate * 0.005)
    level = 0.0
    for i in range(m - 1, -1, -1):
        level = level + (resp[i] * resp[i] - level) * alpha
        if level > 9.999999999999998e-15:
            return min(m, i + margin)
    return m


def lengths(time, f, w, rate):
    n = round_half_away(time * rate)
    n = max(0, min(CAP, n))
    q = (rate * 4.0) / (f * w)
    tail = min(CAP, math.ceil(q)) if q > 0 else 0
    tail = min(tail, CAP - n)
    return n, tail


def generate(freqs, times, drys, w, gain, typ, seed, cs, gen, rate):
    bands = len(freqs)
    lens = [lengths(times[i], freqs[i], w, rate) for i in range(bands)]
    m = max([n + t for n, t in lens], default=0)
    resp = [0.0] * m
    for i in range(bands):
        n, tail = lens[i]
        o = (noise_r1 if gen == 0 else noise_r2)(seed, i, cs, n)
        energy = 0.0
        for v in o:
            energy += v * v
        shape(o, n, typ, drys[i], energy)
        band_filter(coefficients(freqs[i], w, gain, rate), o, n, tail, resp)
    return resp[:trim(resp, m, rate)]


# The golden grid: four bands spread over the spectrum, with a short band that rings and a long one.
FREQS = [90.0, 700.0, 3100.0, 14000.0]
TIMES = [0.004, 0.0075, 0.003, 0.0011]
WIDTH = 1.35
GAIN = 0.8
SEED = 4711
CHANNEL_CODE = 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "noise":
        print(" ".join(repr(v) for v in noise_r1(0, 0, 0, 3)))
        print(" ".join(repr(v) for v in noise_r2(0, 0, 0, 3)))
        return
    for typ in range(6):
        for gen in (0, 1):
            for cs_on in (0, 1):
                for dry in (0.0, 0.5, 1.0):
                    for rate in (44100.0, 48000.0, 96000.0):
                        cs = CHANNEL_CODE * 128 if cs_on else 0
                        r = generate(FREQS, TIMES, [dry] * 4, WIDTH, GAIN, typ, SEED, cs, gen, rate)
                        blob = struct.pack("<%dd" % len(r), *r)
                        print(typ, gen, cs_on, repr(dry), repr(rate), len(r), zlib.crc32(blob),
                              repr(r[0] if r else 0.0), repr(r[-1] if r else 0.0))


if __name__ == "__main__":
    main()
