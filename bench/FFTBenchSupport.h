// Shared set-up of the FFT benchmarks: a transform record of one order at the level this machine selects,
// and a fixed pseudo-random block of doubles in [-1, 1). Built once per benchmark, outside the timed loop.
#pragma once
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qelbench {

// The record of one order (fftNoScale) and a work buffer for it; the set-up block is kept alongside.
struct FftBenchRecord {
    std::vector<uint8_t> specMem, initMem, work;
    qel::FftRealSpec* spec = nullptr;

    explicit FftBenchRecord(int order)
    {
        int32_t specSize = 0, initSize = 0, workSize = 0;
        qel::fftRealGetSize(order, qel::fftNoScale, 1, &specSize, &initSize, &workSize);
        specMem.resize(static_cast<size_t>(specSize));
        initMem.resize(static_cast<size_t>(initSize) + 1);
        work.resize(static_cast<size_t>(workSize) + 1);
        qel::fftRealInit(&spec, order, qel::fftNoScale, 1, specMem.data(), initMem.data());
    }
};

// n doubles drawn uniformly from [-1, 1) by a generator seeded with `seed`: the same block on every run.
inline std::vector<double> randomBlock(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) v = dist(rng);
    return x;
}

// The benchmark label naming the level that ran.
inline std::string levelLabel() { return "level " + std::to_string(qel::kernelLevel.load()); }

}  // namespace qelbench
