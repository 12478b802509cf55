// Small diffusor settings for the tests of the response player: short responses so that direct long-double
// convolutions stay cheap, and a long-double convolution of a signal with a response switched at a sample.
#pragma once
#include "Audio/Processes/CModDiffusorKernel.h"
#include "DSP/CDiffusorResponse.h"
#include <cmath>
#include <vector>

namespace qel::test {

inline CDiffusorRequest smallRequest(int32_t type, int32_t seed, double time)
{
    CDiffusorRequest r;
    r.bandCount = 4;
    const double freqs[4] = {200.0, 900.0, 3000.0, 8000.0};
    for (int i = 0; i < 4; ++i) {
        r.freqs[i] = freqs[i];
        r.times[i] = time * (1.0 - 0.2 * i);
        r.dryMix[i] = 0.1;
    }
    r.bandwidth = 1.0;
    r.gain = 1.0;
    r.type = type;
    r.seed = seed;
    r.channelSeed = 0;
    r.generator = 0;
    r.sampleRate = 48000.0;
    return r;
}

inline std::vector<double> responseOf(const CDiffusorRequest& r)
{
    CDiffusorResponse g;
    int32_t n = g.generate(diffusorSettingsOf(r));
    return std::vector<double>(g.data(), g.data() + n);
}

// y[t] = sum over k of h(t - k)[k] x[t - k], where the response applied to input sample j is `before` for
// j < switchAt and `after` from there on.
inline std::vector<long double> switchedConvolution(const std::vector<double>& x, const std::vector<double>& before,
                                                    const std::vector<double>& after, size_t switchAt)
{
    std::vector<long double> y(x.size(), 0.0L);
    for (size_t j = 0; j < x.size(); ++j) {
        if (x[j] == 0.0)
            continue;
        const std::vector<double>& h = j < switchAt ? before : after;
        for (size_t k = 0; k < h.size() && j + k < x.size(); ++k)
            y[j + k] += (long double)h[k] * x[j];
    }
    return y;
}

}  // namespace qel::test
