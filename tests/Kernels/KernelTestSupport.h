// Helpers shared by the kernel tests: a plan built at a forced level in blocks placed at a chosen offset
// from a 64-byte boundary, with guard bytes behind every block, and the reference transforms.
#pragma once
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"
#include "Kernels/MathKernels.h"
#include <fftw3.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qel::test {

// Restores the level that mathKernelInit picks when a test that forced a level ends.
struct LevelGuard {
    explicit LevelGuard(uint32_t level) { kernelForceLevel(level); }
    ~LevelGuard() { mathKernelInit(); }
};

inline constexpr uint8_t kCanary = 0xA5;
inline constexpr size_t kGuard = 64;

// A byte block with `offset` bytes before the usable part (from a 64-byte boundary) and canaries behind it.
class GuardedBlock {
public:
    GuardedBlock() = default;
    GuardedBlock(size_t size, size_t offset) : m_size(size), m_offset(offset), m_bytes(size + offset + kGuard + 64)
    {
        std::memset(m_bytes.data(), kCanary, m_bytes.size());
    }
    uint8_t* data()
    {
        if (m_bytes.empty()) return nullptr;
        auto base = reinterpret_cast<uintptr_t>(m_bytes.data());
        return reinterpret_cast<uint8_t*>(((base + 63) & ~uintptr_t(63)) + m_offset);
    }
    bool guardIntact()
    {
        if (m_bytes.empty()) return true;
        const uint8_t* end = data() + m_size;
        for (size_t i = 0; i < kGuard; ++i)
            if (end[i] != kCanary) return false;
        return true;
    }

private:
    size_t m_size = 0;
    size_t m_offset = 0;
    std::vector<uint8_t> m_bytes;
};

struct Plan {
    int32_t specSize = 0, initSize = 0, workSize = 0;
    GuardedBlock specBlock, workBlock;
    FftRealSpec* spec = nullptr;
    KernelStatus initStatus = statusOk;

    Plan(int order, int32_t flag, size_t offset = 0)
    {
        if (fftRealGetSize(order, flag, 1, &specSize, &initSize, &workSize) != statusOk) return;
        specBlock = GuardedBlock(size_t(specSize), offset);
        GuardedBlock init(size_t(initSize), offset);
        workBlock = GuardedBlock(size_t(workSize), offset);
        initStatus = fftRealInit(&spec, order, flag, 1, specBlock.data(), initSize > 0 ? init.data() : nullptr);
    }
    uint8_t* work() { return workSize > 0 ? workBlock.data() : nullptr; }
};

inline std::vector<double> randomSignal(int64_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (auto& v : x) v = dist(rng);
    return x;
}

// Packed spectrum by a long-double DFT (O(N^2); for N up to a few thousand).
inline std::vector<double> referenceDft(const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<long double> c(n), s(n);
    const long double twoPi = 6.283185307179586476925286766559L;
    for (size_t i = 0; i < n; ++i) {
        c[i] = cosl(twoPi * (long double)i / (long double)n);
        s[i] = sinl(twoPi * (long double)i / (long double)n);
    }
    std::vector<double> out(n);
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            re += x[j] * c[idx];
            im -= x[j] * s[idx];
            idx += k;
            if (idx >= n) idx -= n;
        }
        if (k == 0) out[0] = double(re);
        else if (k == n / 2) out[n > 1 ? 1 : 0] = double(re);
        else {
            out[2 * k] = double(re);
            out[2 * k + 1] = double(im);
        }
    }
    return out;
}

// Packed spectrum by FFTW's r2c (estimate plan; only the reference values matter).
inline std::vector<double> fftwDft(const std::vector<double>& x)
{
    const int n = int(x.size());
    std::vector<double> in(x);
    std::vector<fftw_complex> out(size_t(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<double> packed(static_cast<size_t>(n));
    packed[0] = out[0][0];
    if (n > 1) packed[1] = out[size_t(n / 2)][0];
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * size_t(k)] = out[size_t(k)][0];
        packed[2 * size_t(k) + 1] = out[size_t(k)][1];
    }
    return packed;
}

inline double maxAbs(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace qel::test
