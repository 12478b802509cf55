#!/usr/bin/env python3
"""Independent model of the product's processing chain, for the whole-graph test.

Reads one case from standard input as "key value..." lines and writes, for each channel, the diffusor's
trimmed response (from the response generator's own reference model), followed by the chain's scalar laws
written from their descriptions: the stereo width matrix with its level compensation, the master dry mix's
raised cosine with its pass-through thresholds, the output gain's dB law. The C++ test convolves and mixes
in long double with these numbers, so nothing here shares code with the implementation under test.

Input lines:
    rate R
    channel CODE TYPE SEED CS GEN BW GAIN            (one per channel, then its bands)
    band FREQ TIME DRY                               (repeated)
    width W
    mdrymix M
    ogain_db G
Output lines:
    response CODE N v0 v1 ...                         (floats as hex)
    width ACTIVE A C                                  (inline symmetric weights: first = A*mid + C*side)
    mix PASS_MAIN SECOND_ONLY F
    gain ACTIVE FACTOR
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "DSP"))
import diffusor_reference as ref  # noqa: E402

EPS = 2.2204461e-16


def about_one(t):
    return abs(t - 1.0) <= abs(t) * EPS + EPS


def width_law(w):
    q = w * 0.25 + 0.25
    c = math.cos(math.pi * q)
    mid = (0.5 + q) * (c + 1.0) * 1.0
    side = 1.0 * (1.0 - c)
    k = math.exp(q * (-0.6907755278982137) + 0.34538776394910686)
    a = mid * k
    s = side * k
    active = not (about_one(a) and about_one(s))
    return active, a, s


def mix_law(m):
    f = 0.5 - 0.5 * math.cos(math.pi * m)
    if f > 1e-10:
        return False, f >= 0.9999999999, f
    return True, False, f


def gain_law(db):
    g = math.exp(db / 8.685889638065037)
    return abs(g - 1.0) > abs(g) * EPS + EPS, g


def main():
    channels = []
    rate = 48000.0
    width = 1.0
    mdry = 0.0
    gdb = 0.0
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        if p[0] == "rate":
            rate = float(p[1])
        elif p[0] == "channel":
            channels.append({"code": int(p[1]), "type": int(p[2]), "seed": int(p[3]), "cs": int(p[4]),
                             "gen": int(p[5]), "bw": float(p[6]), "gain": float(p[7]), "bands": []})
        elif p[0] == "band":
            channels[-1]["bands"].append((float(p[1]), float(p[2]), float(p[3])))
        elif p[0] == "width":
            width = float(p[1])
        elif p[0] == "mdrymix":
            mdry = float(p[1])
        elif p[0] == "ogain_db":
            gdb = float(p[1])
    out = []
    for ch in channels:
        b = ch["bands"]
        r = ref.generate([x[0] for x in b], [x[1] for x in b], [x[2] for x in b], ch["bw"], ch["gain"],
                         ch["type"], ch["seed"], ch["cs"], ch["gen"], rate)
        out.append("response %d %d %s" % (ch["code"], len(r), " ".join(v.hex() for v in r)))
    active, a, s = width_law(width)
    out.append("width %d %s %s" % (int(active), a.hex(), s.hex()))
    pm, so, f = mix_law(mdry)
    out.append("mix %d %d %s" % (int(pm), int(so), f.hex()))
    ga, g = gain_law(gdb)
    out.append("gain %d %s" % (int(ga), g.hex()))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
