#!/usr/bin/env python3
"""Checks what Ardour rendered through Wendarium (run by ardour-check.sh).

   compare-render.py WET DRY REFERENCE

WET and DRY are Ardour's float exports of the session with the plug-in on and off; REFERENCE is our own
renderer's output for DRY with the same setting. Ardour's render must be finite, audible, unclipped, unlike
the dry signal, and equal to our own host's render within float rounding (the hosts' block sizes differ).
"""
import array
import math
import struct
import sys

TOLERANCE = 1e-5  # largest sample difference allowed between Ardour's render and ours


def fail(message):
    sys.exit("FAIL: " + message)


def read_float_wave(path):
    """Returns (rate, channels) of a 32-bit float WAVE file, each channel a list of samples."""
    try:
        data = open(path, "rb").read()
    except OSError as e:
        fail(f"cannot read {path}: {e}")
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(f"{path} is not a WAVE file")
    fmt = samples = None
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or len(fmt) < 16:
        fail(f"{path} lacks its format or data")
    code, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if code == 0xFFFE and len(fmt) >= 26:  # extensible: the real format code starts the sub-format GUID
        code = struct.unpack("<H", fmt[24:26])[0]
    if code != 3 or bits != 32 or channels < 1:
        fail(f"{path} is not 32-bit float (format {code}, {bits} bits, {channels} channels)")
    values = array.array("f")
    values.frombytes(samples[:len(samples) // (4 * channels) * 4 * channels])
    return rate, [values[c::channels] for c in range(channels)]


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def db(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    wet_rate, wet = read_float_wave(sys.argv[1])
    dry_rate, dry = read_float_wave(sys.argv[2])
    ref_rate, ref = read_float_wave(sys.argv[3])
    if len(wet) != 2 or len(dry) != 2 or len(ref) != 2:
        fail(f"expected stereo everywhere, got {len(wet)}, {len(dry)} and {len(ref)} channels")
    if not wet_rate == dry_rate == ref_rate:
        fail(f"sample rates differ: {wet_rate}, {dry_rate}, {ref_rate}")
    frames = len(wet[0])
    if frames != len(dry[0]) or frames < 2 * wet_rate:
        fail(f"Ardour's exports hold {frames} and {len(dry[0])} frames (equal and at least 2 s expected)")
    # Our renderer adds the plug-in's tail after the input; Ardour's export stops at the session's end.
    if len(ref[0]) < frames:
        fail(f"our render holds {len(ref[0])} frames, fewer than Ardour's {frames}")
    print(f"Ardour rendered {frames} frames ({frames / wet_rate:.2f} s at {wet_rate} Hz) of recorded pink noise")
    for c, name in enumerate(("left", "right")):
        w, d, r = wet[c], dry[c], ref[c][:frames]
        if not all(math.isfinite(v) for v in w):
            fail(f"{name}: Ardour's render holds non-finite samples")
        peak = max(abs(v) for v in w)
        level, dry_level = rms(w), rms(d)
        change = rms([a - b for a, b in zip(w, d)])
        # What is left of the render once the best plain gain of the dry signal is taken away: the effect's
        # own work, beyond what OGain alone would do.
        gain = sum(a * b for a, b in zip(w, d)) / max(sum(b * b for b in d), 1e-30)
        effect = rms([a - gain * b for a, b in zip(w, d)])
        worst = max(abs(a - b) for a, b in zip(w, r))
        print(f"  {name}: peak {db(peak):.1f} dBFS, RMS {db(level):.1f} dBFS (dry {db(dry_level):.1f}), "
              f"wet-dry {db(change):.1f} dBFS, beyond a plain gain {db(effect):.1f} dBFS, largest difference from our host {worst:.3g}")
        if dry_level < 1e-3:
            fail(f"{name}: the recorded input is silent")
        if level < 1e-3:
            fail(f"{name}: Ardour's render is silent")
        if peak >= 1.0:
            fail(f"{name}: Ardour's render clips (peak {peak:.3f})")
        if change < 0.1 * dry_level:
            fail(f"{name}: Ardour's render hardly differs from the dry signal")
        if effect < 0.01 * level:
            fail(f"{name}: Ardour's render is only a gain of the dry signal")
        if worst > TOLERANCE:
            first = next(i for i in range(frames) if abs(w[i] - r[i]) > TOLERANCE)
            fail(f"{name}: Ardour's render differs from our host's by {worst:.3g} (first at frame {first})")


main()
