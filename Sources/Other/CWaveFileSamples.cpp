// Audio-file sample formats: the format check, decoding the file's bytes to doubles (full scale +-1.0,
// scaled by the container width), and encoding doubles with triangular dither for integer output.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CSeedSource.h"
#include "Other/CWaveFile.h"
#include "Other/CWaveFileInternal.h"

namespace qel {

using namespace wavefile;

CErrorTrace* CWaveFile::checkFormat() {
    // A rate that is not a positive finite number gives no duration and no position in time.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", sampleRate);
        return QEL_FAIL(CString("@qelstr_CWaveFile_checkFormat_SampleRateError Unsupported sample rate '%1'."), CString(text));
    }
    if (isFloat) {
        if (realBits != 32 && realBits != 64)
            return QEL_FAIL(CString("@qelstr_CWaveFile_checkFormat_BitDepthIEEEError Unsupported IEEE floating point bit depth '%1'."),
                            num(realBits));
        if (realBits != physicalBits)
            return QEL_FAIL(CString("@qelstr_CWaveFile_checkFormat_BitDepthMismatch Real bit depth '%1' is not equal to physical "
                                    "bit depth '%2'."),
                            num(realBits), num(physicalBits));
        hasFormat = true;
        return nullptr;
    }
    if (physicalBits != 8 && physicalBits != 16 && physicalBits != 24 && physicalBits != 32)
        return QEL_FAIL(CString("@qelstr_CWaveFile_checkFormat_BitDepthError Unsupported physical bit depth '%1'."),
                        num(physicalBits));
    if (realBits < 1 || realBits > 32 || realBits > physicalBits)
        return QEL_FAIL(CString("@qelstr_CWaveFile_checkFormat_RealBitDepthError Unsupported real bit depth '%1' (physical '%2')."),
                        num(realBits), num(physicalBits));
    hasFormat = true;
    return nullptr;
}

namespace {

// The stored integer of a sample of `bytes` bytes, sign-extended (unsigned 8-bit samples are not).
template <int Bytes, bool Little>
inline uint32_t loadBits(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= uint32_t(p[Little ? i : Bytes - 1 - i]) << (8 * i);
    return v;
}

template <int Bytes, bool Little>
inline void storeBits(uint8_t* p, uint32_t v) {
    for (int i = 0; i < Bytes; ++i) p[Little ? i : Bytes - 1 - i] = uint8_t(v >> (8 * i));
}

template <bool Little>
void decodeLoop(int32_t physicalBits, bool isFloat, bool unsigned8, const uint8_t* p, int32_t stride, int32_t count,
                double* out) {
    if (isFloat && physicalBits == 32) {
        for (int32_t i = 0; i < count; ++i, p += stride) {
            const uint32_t bits = loadBits<4, Little>(p);
            float f;
            std::memcpy(&f, &bits, 4);
            out[i] = f;
        }
    } else if (isFloat) {
        for (int32_t i = 0; i < count; ++i, p += stride) {
            const uint64_t bits = uint64_t(loadBits<4, Little>(Little ? p : p + 4)) |
                                  uint64_t(loadBits<4, Little>(Little ? p + 4 : p)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            out[i] = d;
        }
    } else if (physicalBits == 8) {
        for (int32_t i = 0; i < count; ++i, p += stride)
            out[i] = (unsigned8 ? double(int(p[0]) - 128) : double(int8_t(p[0]))) * (1.0 / 128.0);
    } else if (physicalBits == 16) {
        for (int32_t i = 0; i < count; ++i, p += stride) out[i] = int16_t(loadBits<2, Little>(p)) * (1.0 / 32768.0);
    } else if (physicalBits == 24) {
        for (int32_t i = 0; i < count; ++i, p += stride)
            out[i] = double(int32_t(loadBits<3, Little>(p) << 8) >> 8) * (1.0 / 8388608.0);
    } else {
        for (int32_t i = 0; i < count; ++i, p += stride) out[i] = int32_t(loadBits<4, Little>(p)) * (1.0 / 2147483648.0);
    }
}

template <bool Little>
void storeFloat(int32_t physicalBits, uint8_t* p, double x) {
    if (physicalBits == 32) {
        const float f = float(x);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        storeBits<4, Little>(p, bits);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        storeBits<4, Little>(Little ? p : p + 4, uint32_t(bits));
        storeBits<4, Little>(Little ? p + 4 : p, uint32_t(bits >> 32));
    }
}

template <bool Little>
void storeInt(int32_t physicalBits, bool unsigned8, uint8_t* p, int32_t q) {
    switch (physicalBits) {
        case 8: p[0] = unsigned8 ? uint8_t(q + 128) : uint8_t(int8_t(q)); break;
        case 16: storeBits<2, Little>(p, uint32_t(q)); break;
        case 24: storeBits<3, Little>(p, uint32_t(q)); break;
        default: storeBits<4, Little>(p, uint32_t(q)); break;
    }
}

}  // namespace

void CWaveFile::decodeChannel(int32_t channel, const uint8_t* frames, int32_t count, double* out) const {
    const uint8_t* p = frames + channel * (physicalBits / 8);
    if (isLittleEndian) decodeLoop<true>(physicalBits, isFloat, isUnsigned8Bit, p, blockAlign, count, out);
    else decodeLoop<false>(physicalBits, isFloat, isUnsigned8Bit, p, blockAlign, count, out);
}

uint64_t CWaveFile::ditherStep(CDitherState& s) {
    s.seed *= s.lcg * 2 + 1;
    const uint64_t rs = s.seed << 32 | s.seed >> 32;
    s.hash += rs + 0xAAAAAAAAAAAAAAAAull;
    s.lcg += s.seed + 0x5555555555555555ull;
    s.seed ^= s.hash;
    return rs ^ s.lcg;
}

double CWaveFile::ditherNoise(uint64_t o) {
    return double(int64_t(o & 0xFFFFFFFFull) - int64_t(o >> 32)) * (1.0 / 4294967296.0);
}

void CWaveFile::initQuantizer() {
    if (isFloat) return;
    quantScale = std::ldexp(1.0, realBits - 1);
    quantShift = physicalBits - realBits;
    ditherStates.growToHold(channelCount);
    ditherCount = channelCount;
    for (int32_t c = 0; c < channelCount; ++c) {
        CDitherState s = {(seedSource ? seedSource() : takeSeed()), 0, 0};
        for (int i = 0; i < 5; ++i) ditherStep(s);
        ditherStates[c] = s;
    }
}

void CWaveFile::encodeChannel(int32_t channel, const double* in, int32_t firstFrame, int32_t count) {
    uint8_t* p = ioBuffer.data() + int64_t(firstFrame) * blockAlign + channel * (physicalBits / 8);
    if (isFloat) {
        for (int32_t i = 0; i < count; ++i, p += blockAlign) {
            if (isLittleEndian) storeFloat<true>(physicalBits, p, in[i]);
            else storeFloat<false>(physicalBits, p, in[i]);
        }
        return;
    }
    const double low = -std::ldexp(1.0, physicalBits - 1), high = std::ldexp(1.0, physicalBits - 1) - 1.0;
    const double shift = std::ldexp(1.0, quantShift);
    CDitherState state = ditherStates[channel];
    for (int32_t i = 0; i < count; ++i, p += blockAlign) {
        const double v = in[i] * quantScale + ditherNoise(ditherStep(state));
        // Rounding, shifting and clipping stay in doubles, so no input can overflow an integer; a value
        // that is not a number is written as silence.
        double q = v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
        q *= shift;
        if (q < low) q = low;
        else if (q > high) q = high;
        const int32_t stored = q == q ? int32_t(q) : 0;
        if (isLittleEndian) storeInt<true>(physicalBits, isUnsigned8Bit, p, stored);
        else storeInt<false>(physicalBits, isUnsigned8Bit, p, stored);
    }
    ditherStates[channel] = state;
}

}  // namespace qel
