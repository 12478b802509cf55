// The diffusor's impulse-response generator: one decaying, band-filtered noise burst per band, summed, with
// the silent tail cut off. The free functions are the steps (noise generators R1 and R2, envelope shaping,
// the band filter, tail trimming); CDiffusorResponse runs them over all bands and keeps its two work arrays
// between regenerations. At kernel level 4 it builds R1 responses of envelope types 0 .. 3 four bands at a
// time instead (diffusorBandsR1Avx), bit for bit the same.
//
// Every step follows fixed recurrences in a fixed operation order, so a given set of settings always gives
// the same response bit for bit on the same C library. Lengths are capped at kMaxDiffusorResponse samples:
// a tiny bandwidth, a near-zero frequency or a corrupt time value cannot make a response explode.
//
// Threads: the module regenerates on the audio thread when a parameter changes (never per block); the free
// functions are pure. Cost: proportional to the sum over bands of (band length + filter tail); the work
// arrays grow only when a longer response than any before is needed (pooled allocation), else none.
// Responses of at most kSmallResponse samples live in the object itself and never allocate.
#pragma once
#include <cstdint>

namespace qel {

// Longest response the generator makes (2^22 samples: 95 s at 44.1 kHz, 21.8 s at 192 kHz).
inline constexpr int32_t kMaxDiffusorResponse = 1 << 22;

// Everything that decides a response. Per-band arrays hold bandCount values.
struct CDiffusorSettings {
    int32_t bandCount = 0;
    const double* freqs = nullptr;   // band frequency in Hz
    const double* times = nullptr;   // band length in seconds
    const double* dryMix = nullptr;  // dry share 0 .. 1
    double bandwidth = 1.0;          // octaves
    double gain = 1.0;               // linear gain of every band filter
    int32_t type = 0;                // envelope 0 .. 5 (clamped)
    int32_t seed = 0;
    int32_t channelSeed = 0;         // cs: channel code x 128 when "channelseed" is on, else 0
    int32_t generator = 0;           // 0: R1, anything else: R2
    double sampleRate = 44100.0;
};

// R1: linear congruential generator stepped three times per sample, values in [-1.5, 1.5). Fills n values
// starting from state S x 2048 + band + cs (mod 2^32); adds their squares to *energy in sample order.
void diffusorNoiseR1(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy);
// Its two variants, bit for bit alike; diffusorNoiseR1 runs the SSE4.1 one on processors with SSE4.1 (kernel
// level 3 and above).
void diffusorNoiseR1Generic(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n,
                            double* energy);
void diffusorNoiseR1Sse41(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy);

// R2: the TESSGEN hashing generator seeded with S x 16384 + band + cs (as int32, sign-widened), five steps
// dropped, then two outputs per sample mapped to an integer about +-2^33.
void diffusorNoiseR2(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy);

// Scales o[0 .. n-1] by the wet factor and the envelope of `type`, then adds the dry impulse at o[0].
// Zero energy (silent noise) gives no wet part instead of a division by zero; n = 0 does nothing.
void diffusorShapeBand(double* o, int32_t n, int32_t type, double dryMix, double energy);
// The same compiled for AVX, bit for bit alike; diffusorShapeBand runs it at kernel level 4.
void diffusorShapeBandAvx(double* o, int32_t n, int32_t type, double dryMix, double energy);

// Band-pass coefficients of one band: b0, b1, b2, c1, c2. Returns false when they are not finite (the band
// then contributes silence).
bool diffusorBandCoefficients(double freq, double bandwidth, double gain, double sampleRate, double coef[5]);

// Runs o[0 .. n-1] followed by `tail` zeros through the band filter and adds the result into response.
void diffusorBandFilter(const double coef[5], const double* o, int32_t n, int32_t tail, double* response);
// The same compiled for AVX, bit for bit alike; diffusorBandFilter runs it at kernel level 4.
void diffusorBandFilterAvx(const double coef[5], const double* o, int32_t n, int32_t tail, double* response);

// Builds the untrimmed response response[0 .. m - 1] of an R1 response with envelope type 0 .. 3 (types
// below 0 count as 0), m being the longest band's n + tail, four bands at a time (AVX); the result is bit
// for bit that of clearing the response and running the steps above band after band. Returns false,
// touching nothing, for other settings.
bool diffusorBandsR1Avx(const CDiffusorSettings& settings, double* response, int32_t m);
// The same compiled for AVX2, bit for bit alike; generate runs it at kernel level 4 on processors with AVX2.
bool diffusorBandsR1Avx2(const CDiffusorSettings& settings, double* response, int32_t m);

// Length of the response once the tail below the audible threshold is cut (5 ms kept past the last
// audible point); m when nothing exceeds the threshold.
int32_t diffusorTrimTail(const double* response, int32_t m, double sampleRate);

// Band length n_i = round(time x rate) and filter tail ceil(4 rate / (f w)), both capped so that their sum
// stays within kMaxDiffusorResponse; a non-finite or negative value counts as 0.
void diffusorBandLengths(double time, double freq, double bandwidth, double sampleRate, int32_t* n,
                         int32_t* tail);

class CDiffusorResponse {
public:
    CDiffusorResponse() = default;
    CDiffusorResponse(const CDiffusorResponse&) = delete;
    CDiffusorResponse& operator=(const CDiffusorResponse&) = delete;
    ~CDiffusorResponse();

    // Regenerates the response; returns its trimmed length (0 without bands or before anything valid).
    int32_t generate(const CDiffusorSettings& settings);

    const double* data() const { return m_response; }
    int32_t length() const { return m_length; }
    int32_t untrimmedLength() const { return m_untrimmed; }

private:
    static constexpr int32_t kSmallResponse = 8;

    bool reserve(int32_t m);
    void releaseArrays();

    double* m_response = nullptr;
    double* m_noise = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    int32_t m_untrimmed = 0;
    double m_smallResponse[kSmallResponse] = {};
    double m_smallNoise[kSmallResponse] = {};
};

}  // namespace qel
