// Forward real FFT: the order of the checks, the work buffer (given, offset, or allocated for the call),
// known spectra, and the straight-line kernels' own properties.
#include "KernelTestSupport.h"
#include "Kernels/FFTKernel64.h"
#include "Kernels/Forward/FFTForwardKernels.h"
#include "Kernels/Forward/FFTForward.h"
#include <gtest/gtest.h>
#include <limits>

namespace qel::test {
namespace {

// Null records, invalid records and null data pointers are tried in combinations that fix the
// order of the checks. A null record is reported first. A non-null but invalid record wins over
// null data pointers. Only a valid record reaches the data-pointer checks.
TEST(FFTForwardEdge, ChecksInOrder)
{
    LevelGuard guard(2);
    // The plan is built while level 2 is forced, so its record belongs to level 2 and is rejected
    // once level 3 is forced below.
    Plan plan(9, fftNoScale);
    std::vector<double> x(512, 1.0);
    EXPECT_EQ(fftRealForward(nullptr, nullptr, nullptr, nullptr), statusNullPointer);
    EXPECT_EQ(fftRealForward(x.data(), x.data(), nullptr, nullptr), statusNullPointer);
    EXPECT_EQ(fftRealForward(nullptr, x.data(), plan.spec, plan.work()), statusNullPointer);
    EXPECT_EQ(fftRealForward(x.data(), nullptr, plan.spec, plan.work()), statusNullPointer);
    std::vector<uint8_t> zeros(256, 0);
    EXPECT_EQ(
        fftRealForward(nullptr, nullptr, fftAlignPointer64(reinterpret_cast<FftRealSpec*>(zeros.data())), nullptr),
        statusBadSpec);
    // A record is only valid at the level that built it.
    kernelForceLevel(3);
    EXPECT_EQ(fftRealForward(x.data(), x.data(), plan.spec, plan.work()), statusBadSpec);
    // The rejected call leaves the in-place data as it was.
    EXPECT_EQ(x[0], 1.0);
}

// Counts of calls to the hooks below, reset before each measured call.
int gMallocs = 0, gFrees = 0;
// Size of the most recent allocation request.
size_t gRequest = 0;
// When set, countMalloc still counts the request but returns null, which drives the out-of-memory
// path.
bool gFail = false;
void* countMalloc(size_t n)
{
    ++gMallocs;
    gRequest = n;
    return gFail ? nullptr : std::malloc(n);
}
void countFree(void* p)
{
    ++gFrees;
    std::free(p);
}

// The hooks replace the kernel allocator for the body of this test and are put back at its end.
TEST(FFTForwardEdge, MissingWorkBufferIsAllocatedForTheCall)
{
    kernelMallocHook = &countMalloc;
    kernelFreeHook = &countFree;
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        for (int order : {3, 6, 7, 12, 17, 19}) {
            Plan plan(order, fftNoScale);
            const auto x = randomSignal(int64_t(1) << order, 5);
            std::vector<double> withWork(x), without(x);
            ASSERT_EQ(fftRealForward(withWork.data(), withWork.data(), plan.spec, plan.work()), statusOk);
            // Counting starts here so that only the call without a work buffer is measured.
            gMallocs = gFrees = 0;
            gFail = false;
            ASSERT_EQ(fftRealForward(without.data(), without.data(), plan.spec, nullptr), statusOk);
            const bool needs = plan.spec->workSize > 0;
            // A record with workSize 0 must not allocate at all. Otherwise exactly one allocation
            // is made and freed within the same call.
            EXPECT_EQ(gMallocs, needs ? 1 : 0) << "order " << order << " level " << level;
            EXPECT_EQ(gFrees, gMallocs);
            if (needs) {
                // The request is the record's workSize plus a fixed 72 bytes.
                EXPECT_EQ(gRequest, size_t(plan.spec->workSize) + 72);
            }
            // The allocated buffer gives the same bits as the caller's buffer.
            EXPECT_EQ(withWork, without);
            if (needs) {
                gFail = true;
                std::vector<double> untouched(x);
                // With the allocation failing, the call reports statusNoMemory and leaves the
                // in-place data untouched, so nothing is written before the buffer is obtained.
                EXPECT_EQ(fftRealForward(untouched.data(), untouched.data(), plan.spec, nullptr), statusNoMemory);
                EXPECT_EQ(untouched, x);
                gFail = false;
            }
        }
    }
    // Restores the standard allocator so that later tests are unaffected.
    kernelMallocHook = &std::malloc;
    kernelFreeHook = &std::free;
}

// Spectra come packed as [DC, Nyquist, re1, im1, re2, im2, ...]. An impulse gives 1 in slots 0, 1
// and every real slot, and 0 in every imaginary slot. The alternating signal puts n in slot 1. A
// one-cycle sine gives −n/2 in slot 3.
TEST(FFTForwardEdge, KnownSpectra)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        for (int order = 0; order <= 16; ++order) {
            const int64_t n = int64_t(1) << order;
            Plan plan(order, fftNoScale);
            auto run = [&](std::vector<double> v) {
                EXPECT_EQ(fftRealForward(v.data(), v.data(), plan.spec, plan.work()), statusOk);
                return v;
            };
            std::vector<double> impulse(size_t(n), 0.0);
            impulse[0] = 1.0;
            const auto imp = run(impulse);
            for (int64_t i = 0; i < n; ++i) ASSERT_EQ(imp[i], (i < 2 || i % 2 == 0) ? 1.0 : 0.0) << order << " " << i;
            // The tolerance grows with length: 1e-13 × 65536 ≈ 6.6e-9 at order 16.
            const double tol = 1e-13 * double(n);
            const auto con = run(std::vector<double>(size_t(n), 0.25));
            EXPECT_NEAR(con[0], 0.25 * double(n), tol);
            for (int64_t i = 1; i < n; ++i) ASSERT_NEAR(con[i], 0.0, tol);
            // A single point has no Nyquist slot, so the alternating signal needs order 1 or more.
            if (order == 0) continue;
            std::vector<double> alt(static_cast<size_t>(n)), sn(static_cast<size_t>(n)), cs(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                alt[i] = i % 2 ? -1.0 : 1.0;
                sn[i] = std::sin(2 * M_PI * double(i) / double(n));
                cs[i] = std::cos(2 * M_PI * double(i) / double(n));
            }
            const auto a = run(alt);
            EXPECT_NEAR(a[1], double(n), tol);
            for (int64_t i = 2; i < n; ++i) ASSERT_NEAR(a[i], 0.0, tol);
            EXPECT_NEAR(a[0], 0.0, tol);
            // Bin 1 lives in slots 2 and 3, which exist from four points on.
            if (order < 2) continue;
            const auto s = run(sn), c = run(cs);
            EXPECT_NEAR(s[2], 0.0, tol);
            EXPECT_NEAR(s[3], -double(n) / 2, tol);
            EXPECT_NEAR(c[2], double(n) / 2, tol);
            EXPECT_NEAR(c[3], 0.0, tol);
        }
    }
}

TEST(FFTForwardEdge, OneAndTwoPoints)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        Plan one(0, fftNoScale), two(1, fftNoScale), oneScaled(0, fftScaleSqrt);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Negative zero keeps its sign through the one-point transform.
        double v[1] = {-0.0};
        ASSERT_EQ(fftRealForward(v, v, one.spec, nullptr), statusOk);
        EXPECT_TRUE(std::signbit(v[0]));
        double w[1] = {nan}, out[1] = {0};
        // Out of place, a single point is copied bit for bit, NaN included.
        ASSERT_EQ(fftRealForward(w, out, one.spec, nullptr), statusOk);
        EXPECT_EQ(std::memcmp(w, out, 8), 0);
        double p[2] = {3, 5};
        // Two points give their sum and difference: 3 + 5 = 8 and 3 − 5 = −2.
        ASSERT_EQ(fftRealForward(p, p, two.spec, nullptr), statusOk);
        EXPECT_EQ(p[0], 8.0);
        EXPECT_EQ(p[1], -2.0);
        double q[1] = {3.0};
        // At one point the square-root scale leaves 3 unchanged.
        ASSERT_EQ(fftRealForward(q, q, oneScaled.spec, nullptr), statusOk);
        EXPECT_EQ(q[0], 3.0);
    }
}

// The 64-point kernels: impulses, the mirror identity between directions and the point where the scale
// enters. (This unit is not compiled for AVX, so it runs the scalar form, which gives the vector form's bits.)
TEST(FFTKernel64, PropertiesOfBothDirections)
{
    std::vector<double> impulse(128, 0.0), ones(128, 0.0);
    impulse[0] = 1.0;
    for (int j = 0; j < 64; ++j) ones[2 * j] = 1.0;
    std::vector<double> out(128);
    for (auto fn : {fftFwdComplex64Plain, fftInvComplex64Plain}) {
        // An impulse gives 1 in every real part in both directions. All-ones real input gives 64
        // at bin 0 and zero everywhere else.
        fn(impulse.data(), out.data());
        for (int j = 0; j < 64; ++j) {
            EXPECT_EQ(out[2 * j], 1.0);
            EXPECT_EQ(out[2 * j + 1], 0.0);
        }
        fn(ones.data(), out.data());
        EXPECT_EQ(out[0], 64.0);
        for (int j = 1; j < 128; ++j) EXPECT_EQ(out[j], 0.0);
    }
    std::vector<double> e1(128, 0.0);
    e1[2] = 1.0;
    // A unit in element 1 yields exp(−2πij/64) at bin j, which fixes the forward exponent as
    // negative.
    fftFwdComplex64Plain(e1.data(), out.data());
    for (int j = 0; j < 64; ++j) {
        EXPECT_NEAR(out[2 * j], std::cos(2 * M_PI * j / 64), 1e-15);
        EXPECT_NEAR(out[2 * j + 1], -std::sin(2 * M_PI * j / 64), 1e-15);
    }
    const auto x = randomSignal(128, 9);
    std::vector<double> conjX(x), fwd(128), inv(128), back(128), scaledSrc(x), tmp(128), inPlace(x);
    for (int j = 0; j < 64; ++j) conjX[2 * j + 1] = -x[2 * j + 1];
    // Mirror identity: the inverse of x equals the conjugate of the forward transform of conj(x),
    // checked bit for bit.
    fftFwdComplex64Plain(conjX.data(), fwd.data());
    fftInvComplex64Plain(x.data(), inv.data());
    for (int j = 0; j < 64; ++j) {
        EXPECT_EQ(inv[2 * j], fwd[2 * j]);
        EXPECT_EQ(inv[2 * j + 1], -fwd[2 * j + 1]);
    }
    fftFwdComplex64Plain(x.data(), fwd.data());
    // Forward, then inverse scaled by 1/64, returns x to within 1e-15.
    fftInvComplex64Scaled(fwd.data(), back.data(), 1.0 / 64);
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(back[i], x[i], 1e-15);
    const double scale = 0.3;
    for (auto& v : scaledSrc) v *= scale;
    // The scaled forward kernel must equal, bitwise, the plain kernel applied to input already
    // multiplied by the scale, so the scale is applied to the input.
    fftFwdComplex64Scaled(x.data(), out.data(), scale);
    fftFwdComplex64Plain(scaledSrc.data(), tmp.data());
    EXPECT_EQ(out, tmp);
    // In place gives the same bits as out of place, since fwd holds the plain transform of x from
    // above.
    fftFwdComplex64Plain(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, fwd);
}

// The level-4 vector kernels of 16, 32 and 64 points give the bits of their scalar forms.
TEST(FFTForwardEdge, WideKernelsMatchTheirScalarForms)
{
    LevelGuard guard(4);
    // Orders 5, 6 and 7 are 32, 64 and 128 real points, run as complex transforms of 16, 32 and 64
    // points.
    for (int order : {5, 6, 7}) {
        for (int32_t flag : {fftNoScale, fftScaleFwd}) {
            Plan plan(order, flag);
            const int64_t n = int64_t(1) << order;
            const auto x = randomSignal(n, 21);
            std::vector<double> viaApi(x), scalar(static_cast<size_t>(n));
            ASSERT_EQ(fftRealForward(viaApi.data(), viaApi.data(), plan.spec, nullptr), statusOk);
            // Scaled or plain is read from the record rather than from the flag passed to the
            // plan.
            const bool scaled = plan.spec->fwdScaled != 0;
            const double s = plan.spec->scale;
            if (order == 5) {
                scaled ? fwdk::complexScaled<4, 16>(x.data(), scalar.data(), s)
                       : fwdk::complexPlain<4, 16>(x.data(), scalar.data());
            } else if (order == 6) {
                scaled ? fwdk::complexScaled<4, 32>(x.data(), scalar.data(), s)
                       : fwdk::complexPlain<4, 32>(x.data(), scalar.data());
            } else {
                scaled ? fftFwdComplex64Scaled(x.data(), scalar.data(), s)
                       : fftFwdComplex64Plain(x.data(), scalar.data());
            }
            // Bin 0 of the half-length complex transform holds a + ib. The real spectrum's DC is a
            // + b and its Nyquist is a − b, stored in slots 0 and 1 before the split pass fills
            // the other bins.
            const double a = scalar[0], b = scalar[1];
            scalar[0] = b + a;
            scalar[1] = a - b;
            fftFwdRealSplit<1>(scalar.data(), n / 2, plan.spec->splitTwiddlesFwd);  // same bits at every level
            EXPECT_EQ(viaApi, scalar) << "order " << order << " flag " << flag;
        }
    }
}

TEST(FFTForwardEdge, ComplexKernelScalingOfLevelsOneToThree)
{
    const auto x = randomSignal(64, 4);
    std::vector<double> plain(64), scaled(64), inPlace(x);
    fwdk::complexPlain<1, 32>(x.data(), plain.data());
    fwdk::complexScaled<1, 32>(x.data(), scaled.data(), 0.125);
    // The scaled output equals the plain output times 0.125 bitwise, and in-place use matches
    // out-of-place use.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(scaled[i], plain[i] * 0.125);
    fwdk::complexPlain<1, 32>(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, plain);
    std::vector<double> h(16, 0.0), out(16);
    h[2] = 1.0;  // unit impulse in element 1 of 8 points: exactly the powers of W8
    fwdk::complexPlain<1, 8>(h.data(), out.data());
    // r is cos(π/4), that is 1/sqrt(2) as a double.
    const double r = 0.7071067811865476;
    // Bin k holds W8^k = exp(−2πik/8) as a (re, im) pair, for example bin 1 = (r, −r) and bin 2 =
    // (0, −1).
    const double want[16] = {1, 0, r, -r, 0, -1, -r, -r, -1, 0, -r, r, 0, 1, r, r};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// With 8 real points and x[1] = 1, the output is [DC, Nyquist, re1, im1, re2, im2, re3, im3]. That
// gives DC 1, Nyquist −1, bin 1 (r, −r), bin 2 (0, −1) and bin 3 (−r, −r).
TEST(FFTForwardEdge, RealKernelImpulseAtIndexOne)
{
    std::vector<double> x(8, 0.0), out(8);
    x[1] = 1.0;
    fwdk::realPlain<8>(x.data(), out.data());
    const double r = 0.7071067811865476;
    const double want[8] = {1, -1, r, -r, 0, -1, -r, -r};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

}  // namespace
}  // namespace qel::test
