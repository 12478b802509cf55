#include "Audio/CAudioGuardNoise.h"

namespace qel {

namespace {

constexpr double kFieldScale = 6.938893903907228e-18;   // 2^-57
constexpr double kFieldOffset = 2.2737367544323206e-13;  // 2^-42

inline double field(uint64_t word, int index) {
    return static_cast<double>((word >> (16 * index)) & 0xFFFFu) * kFieldScale - kFieldOffset;
}

// The shared loop: eight samples (two steps) per pass, then the tail by whole steps.
template <typename Source>
inline void run(CTessGenState& state, Source source, double* out, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t a = tessGenStep(state);
        const uint64_t b = tessGenStep(state);
        for (int k = 0; k < 4; ++k) out[i + k] = source(i + k) + field(a, k);
        for (int k = 0; k < 4; ++k) out[i + 4 + k] = source(i + 4 + k) + field(b, k);
    }
    for (; i < n; i += 4) {
        const uint64_t w = tessGenStep(state);
        for (int k = 0; k < 4 && i + k < n; ++k) out[i + k] = source(i + k) + field(w, k);
    }
}

}  // namespace

uint64_t tessGenStep(CTessGenState& s) {
    s.seed *= 2 * s.lcg + 1;
    const uint64_t r = (s.seed << 32) | (s.seed >> 32);
    s.hash += r + 0xAAAAAAAAAAAAAAAAull;
    s.lcg += s.seed + 0x5555555555555555ull;
    s.seed ^= s.hash;
    return s.lcg ^ r;
}

void fillGuardNoise(CTessGenState& state, double* out, int32_t n) {
    run(state, [](int32_t) { return 0.0; }, out, n);
}

void addGuardNoise(CTessGenState& state, const double* in, double* out, int32_t n) {
    run(state, [in](int32_t i) { return in[i]; }, out, n);
}

void addGuardNoiseFloat(CTessGenState& state, const float* in, double* out, int32_t n) {
    run(state, [in](int32_t i) { return static_cast<double>(in[i]); }, out, n);
}

}  // namespace qel
