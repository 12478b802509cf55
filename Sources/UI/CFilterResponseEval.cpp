// The numeric step of CFilterResponse: one section's power gain over the grid. First- and second-order
// sections read the cached cosine and sine tables; FIR sections cost one cosine and sine per point plus a
// two-term recurrence per tap pair, so they are split into 32 chunks that worker threads and the calling
// thread take under an unfair lock.
#include <algorithm>
#include <cmath>

#include "Core/CModuleInfo.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/CUnfairLock.h"
#include "UI/CFilterResponse.h"

namespace qel {

namespace {

// Powers are kept inside these bounds: a vanishing numerator gives -2000 dB rather than minus infinity, and
// a pole on the grid +2000 dB rather than infinity, so that sums of curves stay numbers.
constexpr double kPowerFloor = 1e-200;
constexpr double kPowerCap = 1e200;
constexpr int32_t kChunkCount = 32;

// Written as max then min so that they compile to branch-free instructions; not a number becomes the floor.
inline double boundPower(double p) {
    p = p > kPowerFloor ? p : kPowerFloor;
    return p < kPowerCap ? p : kPowerCap;
}
// The product of several sections stays a finite, positive double too.
inline double boundProduct(double p) {
    p = p > 1e-300 ? p : 1e-300;
    return p < 1e300 ? p : 1e300;
}

inline void combinePower(double* power, double* response, int32_t k, double p, bool assign) {
    p = boundPower(p);
    if (assign) {
        power[k] = p;
        response[k] = kFilterPowerDb * std::log(p);
    } else {
        power[k] *= p;
        response[k] += kFilterPowerDb * std::log(p);
    }
}

inline double firstOrderPower(const double* b, double a1, double c, double s) {
    const double ni = b[1] * s, nr = b[0] + b[1] * c;
    const double di = a1 * s, dr = 1.0 + a1 * c;
    return (ni * ni + nr * nr) / (di * di + dr * dr);
}

inline double secondOrderPower(const double* b, const double* a, double c, double s, double c2, double s2) {
    const double nr = b[0] + b[1] * c + b[2] * c2;
    const double dr = 1.0 + a[0] * c + a[1] * c2;
    const double ni = b[1] * s + b[2] * s2;
    const double di = a[0] * s + a[1] * s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

// |sum h_k e^(jkw)|^2 with z_(k+1) = 2 cos(w) z_k - z_(k-1), two taps per step.
double firPower(const double* h, int32_t n, double w) {
    const double c = std::cos(w), s = std::sin(w);
    const double c2 = 2.0 * c;
    double sr = 0.0, si = 0.0;
    // z_(k-1) and z_k before each pair.
    double pr, pi, zr, zi;
    int32_t k;
    if (n % 2 == 1) {
        sr = h[0];
        pr = 1.0, pi = 0.0;
        zr = c, zi = s;
        k = 1;
    } else {
        pr = c, pi = -s;  // z_-1 = e^(-jw)
        zr = 1.0, zi = 0.0;
        k = 0;
    }
    for (; k < n; k += 2) {
        const double nr = c2 * zr - pr, ni = c2 * zi - pi;
        sr += h[k] * zr + h[k + 1] * nr;
        si += h[k] * zi + h[k + 1] * ni;
        pr = nr, pi = ni;
        zr = c2 * nr - zr, zi = c2 * ni - zi;
    }
    return sr * sr + si * si;
}

// One FIR evaluation shared by the calling thread and its workers. The lock guards nextChunk only; every
// other field is written before the workers start.
struct CFIRWork {
    platform::CUnfairLock lock;
    int32_t chunkCount = kChunkCount;
    int32_t nextChunk = 0;
    const double* taps = nullptr;
    int32_t tapCount = 0;
    double* power = nullptr;
    double* response = nullptr;
    double start = 0.0;
    double ratio = 1.0;
    int32_t pointCount = 0;
    bool assign = false;
};

// Takes and evaluates one chunk; false when none was left.
bool processFirChunk(CFIRWork& work) {
    while (!work.lock.tryLock()) platform::cpuRelax();
    if (work.nextChunk >= work.chunkCount) {
        work.lock.unlock();
        return false;
    }
    const int32_t i = work.nextChunk++;
    work.lock.unlock();
    const int64_t n = work.pointCount;
    const int32_t first = int32_t(n * i / work.chunkCount);
    const int32_t end = int32_t(n * (i + 1) / work.chunkCount);
    if (end > first) {
        double w = work.start * std::pow(work.ratio, first);
        for (int32_t k = first; k < end; ++k) {
            combinePower(work.power, work.response, k, firPower(work.taps, work.tapCount, w), work.assign);
            w *= work.ratio;
        }
    }
    return true;
}

class CFIRThread final : public CWorkerThread {
public:
    explicit CFIRThread(CFIRWork* work) : work(work) {}
    [[nodiscard]] CErrorTrace* run() override {
        while (processFirChunk(*work)) {
        }
        return nullptr;
    }

private:
    CFIRWork* work;
};

}  // namespace

int32_t CFilterResponse::firWorkerCount(int32_t processors) {
    const int32_t w = int32_t(std::ceil(0.37 * double(std::max(processors, 1))));
    return w >= 2 ? std::min(w, 9) - 1 : 0;
}

void CFilterResponse::updateGridCache(int32_t n, double start, double ratio) {
    if (n != grid.pointCount) {
        setDoubleCount(grid.cosW, n);
        setDoubleCount(grid.sinW, n);
        setDoubleCount(grid.cos2W, n);
        setDoubleCount(grid.sin2W, n);
        grid.pointCount = n;
    } else if (start == grid.start && ratio == grid.ratio) {
        return;
    }
    grid.start = start;
    grid.ratio = ratio;
    double w = start;
    for (int32_t k = 0; k < n; ++k) {
        grid.cosW[k] = std::cos(w);
        grid.sinW[k] = std::sin(w);
        grid.cos2W[k] = std::cos(2.0 * w);
        grid.sin2W[k] = std::sin(2.0 * w);
        w *= ratio;
    }
}

bool CFilterResponse::multiplyRecursiveSection(const CFilterSection& section, double* gain, int32_t n, double start,
                                               double ratio) {
    const int32_t nb = section.numerator.count();
    const int32_t na = section.denominator.count();
    const bool firstOrder = na == 1 && nb == 2;
    if (n < 2 || !(firstOrder || (na == 2 && nb == 3))) return false;
    const double* b = section.numerator.items();
    const double* a = section.denominator.items();
    updateGridCache(n, start, ratio);
    const double* cw = grid.cosW.items();
    const double* sw = grid.sinW.items();
    if (firstOrder) {
        for (int32_t k = 0; k < n; ++k)
            gain[k] = boundProduct(gain[k] * boundPower(firstOrderPower(b, a[0], cw[k], sw[k])));
    } else {
        const double* c2 = grid.cos2W.items();
        const double* s2 = grid.sin2W.items();
        for (int32_t k = 0; k < n; ++k)
            gain[k] = boundProduct(gain[k] * boundPower(secondOrderPower(b, a, cw[k], sw[k], c2[k], s2[k])));
    }
    return true;
}

void CFilterResponse::evaluateSection(const CFilterSection& section, double* power, double* response, int32_t n,
                                      bool assign, double start, double ratio) {
    if (n <= 0) return;
    const int32_t nb = section.numerator.count();
    const int32_t na = section.denominator.count();
    const double* b = section.numerator.items();
    const double* a = section.denominator.items();
    const bool firstOrder = na == 1 && nb == 2;
    const bool secondOrder = na == 2 && nb == 3;
    if (firstOrder || secondOrder) {
        if (n == 1) {
            // One frequency: computed directly, the tables stay those of the grid.
            const double c = std::cos(start), s = std::sin(start);
            const double p = firstOrder ? firstOrderPower(b, a[0], c, s)
                                        : secondOrderPower(b, a, c, s, std::cos(2.0 * start), std::sin(2.0 * start));
            combinePower(power, response, 0, p, assign);
            return;
        }
        updateGridCache(n, start, ratio);
        const double* cw = grid.cosW.items();
        const double* sw = grid.sinW.items();
        if (firstOrder) {
            for (int32_t k = 0; k < n; ++k) combinePower(power, response, k, firstOrderPower(b, a[0], cw[k], sw[k]), assign);
        } else {
            const double* c2 = grid.cos2W.items();
            const double* s2 = grid.sin2W.items();
            for (int32_t k = 0; k < n; ++k)
                combinePower(power, response, k, secondOrderPower(b, a, cw[k], sw[k], c2[k], s2[k]), assign);
        }
        return;
    }
    if (na != 0 || nb == 0) return;

    CFIRWork work;
    work.taps = b;
    work.tapCount = nb;
    work.power = power;
    work.response = response;
    work.start = start;
    work.ratio = ratio;
    work.pointCount = n;
    work.assign = assign;
    const int32_t workers = int64_t(nb) * n < firParallelWork
                                ? 0
                                : firWorkerCount(processorCount > 0 ? processorCount : getProcessorCount());
    if (workers == 0) {
        while (processFirChunk(work)) {
        }
        return;
    }
    CWorkerThreadPool pool;
    for (int32_t i = 0; i < workers; ++i)
        if (CErrorTrace* error = pool.addThread(new CFIRThread(&work))) {
            // The chunks are not lost: the workers that did start, and this thread, take them all.
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    for (int32_t i = 0; i < pool.getThreadCount(); ++i) pool.getThread(i)->startJob();
    while (processFirChunk(work)) {
    }
    if (CErrorTrace* error = pool.waitAll(true)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

}  // namespace qel
