// The inverse real FFT through its public entry, at every level the processor can run: accuracy against a
// long-double DFT and FFTW's c2r, round trips, scaling flags, status codes, guard bytes and alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "FFTInverseTestSupport.h"
#include "Platform/CSanitizerBuild.h"

namespace qel::test {
namespace {

// Above 2^11 = 2048 points only FFTW's c2r serves as the reference.
constexpr int kLongDoubleMaxOrder = 11;  // O(N^2) reference above this is too slow for the sanitizer build

// Orders 21 to 24 take a few seconds each and run in the release configuration; the sanitizer build, whose
// kernels are unoptimised, leaves them out. Orders up to 28 (gigabytes of memory and minutes of run time)
// only on request, e.g. QEL_FFT_BIG_ORDERS=28.
int bigOrderLimit() {
#if defined(QEL_ASAN_BUILD)
  // kAlways is the highest order run without the variable. At 0, the sanitizer build skips the
  // big-order test unless it is asked for.
  constexpr int kAlways = 0;
#else
  constexpr int kAlways = 24;
#endif
  const char* big = std::getenv("QEL_FFT_BIG_ORDERS");
  // atoi gives 0 for text that is not a number, so the variable can only raise the limit, and
  // never above 28. Example: 26 in a release build gives 26, while 22 gives 24.
  return std::max(kAlways, big != nullptr ? std::min(std::atoi(big), 28) : 0);
}

// guardsIntact starts false, so an Outcome only reports intact guards after runInverse has checked
// them.
struct Outcome {
  std::vector<double> out;
  bool guardsIntact = false;
  KernelStatus status = statusOk;
};

// Runs the inverse of `packed` with a record of (order, flag) at the current level, with src and dst
// `offset` bytes off a 64-byte boundary, in place or not, with the record's work buffer or none.
Outcome runInverse(const std::vector<double>& packed, int order, int32_t flag, bool inPlace, size_t offset,
                   bool withWork = true) {
  Outcome r;
  Record rec(order, flag, offset);
  EXPECT_EQ(rec.status(), statusOk);
  const size_t n = packed.size();
  InverseGuardedBlock dst(n * sizeof(double), offset);
  InverseGuardedBlock src(n * sizeof(double), offset);
  // In place, the spectrum goes straight into dst and dst is also the source. The src block then
  // stays untouched, so its guard is checked only out of place.
  std::memcpy(inPlace ? dst.data() : src.data(), packed.data(), n * sizeof(double));
  const double* in = inPlace ? dst.doubles() : src.doubles();
  // Passing no work buffer makes the entry obtain memory itself when the record needs it, which
  // the malloc-hook test below depends on.
  r.status = fftRealInverse(in, dst.doubles(), rec.spec(), withWork ? rec.work() : nullptr);
  r.out.assign(dst.doubles(), dst.doubles() + n);
  r.guardsIntact = dst.guardIntact() && rec.workGuardIntact() && (inPlace || src.guardIntact());
  if (!inPlace) {
    EXPECT_EQ(0, std::memcmp(src.data(), packed.data(), n * sizeof(double))) << "source changed";
  }
  return r;
}

TEST(FFTInverse, MatchesReferencesAtEveryLevelAndOrder) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order = 0; order <= 20; ++order) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      // The seed is the level, so each level sees a different spectrum.
      const std::vector<double> packed = randomSpectrum(order, level);
      const std::vector<double> fftw = fftwInverse(packed);
      const double tol = tolerance(order, rms(fftw));
      for (bool inPlace : {true, false}) {
        const Outcome r = runInverse(packed, order, fftNoScale, inPlace, inPlace ? 0 : 8);
        ASSERT_EQ(r.status, statusOk);
        EXPECT_TRUE(r.guardsIntact);
        EXPECT_LE(maxAbsDiff(r.out.data(), fftw), tol);
        // The long-double reference is O(N^2), so it runs once per order (in place only) and only
        // up to kLongDoubleMaxOrder.
        if (order <= kLongDoubleMaxOrder && inPlace) {
          EXPECT_LE(maxAbsDiff(r.out.data(), referenceInverse(packed)), tol);
        }
      }
    }
  }
}

TEST(FFTInverse, MatchesFFTWAboveOrderTwenty) {
  const int limit = bigOrderLimit();
  if (limit <= 20) GTEST_SKIP() << "set QEL_FFT_BIG_ORDERS to run orders 21 to 28";
  // One spectrum and one reference an order serve every level: at these sizes they cost more than our
  // transforms.
  for (int order = 21; order <= limit; ++order) {
    // A fixed seed means every level at a given order transforms the same spectrum.
    const std::vector<double> packed = randomSpectrum(order, 5);
    const std::vector<double> fftw = fftwInverse(packed);
    const double tol = tolerance(order, rms(fftw));
    for (uint32_t level : runnableLevels()) {
      ScopedLevel scoped(level);
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      const Outcome r = runInverse(packed, order, fftNoScale, true, 8);
      ASSERT_EQ(r.status, statusOk);
      EXPECT_TRUE(r.guardsIntact);
      EXPECT_LE(maxAbsDiff(r.out.data(), fftw), tol);
    }
  }
}

TEST(FFTInverse, InPlaceOffsetAndNullWorkGiveTheSameBits) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order : {0, 3, 5, 6, 7, 8, 9, 12, 15, 16, 17, 18, 19, 20}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      const std::vector<double> packed = randomSpectrum(order, 3);
      // All three runs (aligned out of place, in place at 8 bytes, and in place with no work
      // buffer) must give identical bits. The path that provides its own memory therefore has to
      // compute exactly what the supplied buffer gives.
      const Outcome base = runInverse(packed, order, fftNoScale, false, 0);
      const Outcome inPlace = runInverse(packed, order, fftNoScale, true, 8);
      const Outcome noWork = runInverse(packed, order, fftNoScale, true, 8, false);
      EXPECT_TRUE(inPlace.guardsIntact);
      EXPECT_EQ(0, std::memcmp(base.out.data(), inPlace.out.data(), packed.size() * sizeof(double)));
      EXPECT_EQ(0, std::memcmp(base.out.data(), noWork.out.data(), packed.size() * sizeof(double)));
    }
  }
}

TEST(FFTInverse, FlagsScaleTheResult) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order = 0; order <= 20; ++order) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      const std::vector<double> packed = randomSpectrum(order, 11);
      const double n = std::ldexp(1.0, order);
      const Outcome plain = runInverse(packed, order, fftNoScale, true, 0);
      const Outcome fwdOnly = runInverse(packed, order, fftScaleFwd, true, 0);
      const Outcome inv = runInverse(packed, order, fftScaleInv, true, 0);
      const Outcome sqrtBoth = runInverse(packed, order, fftScaleSqrt, true, 8);
      // Flag 1 scales only the forward direction; flag 2 by a power of two is exact.
      EXPECT_EQ(0, std::memcmp(plain.out.data(), fwdOnly.out.data(), packed.size() * sizeof(double)));
      size_t inexact = 0;
      std::vector<double> sqrtExpected(packed.size());
      for (size_t i = 0; i < packed.size(); ++i) {
        // n is a power of two, so dividing by it is exact and every mismatch is counted. sqrt(n)
        // is irrational for odd orders, so the sqrt flag gets only a tolerance.
        if (inv.out[i] != plain.out[i] / n) ++inexact;
        sqrtExpected[i] = plain.out[i] / std::sqrt(n);
      }
      EXPECT_EQ(inexact, 0u);
      EXPECT_LE(maxAbsDiff(sqrtBoth.out.data(), sqrtExpected), tolerance(order, rms(sqrtExpected)));
    }
  }
}

TEST(FFTInverse, RoundTripGivesNTimesTheSignal) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order = 0; order <= 20; ++order) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      // The random spectrum is reused as a time signal. An unscaled forward then inverse returns n
      // times it: at order 3, each sample comes back as 8x.
      std::vector<double> x = randomSpectrum(order, 5);  // used as a signal
      Record rec(order, fftNoScale);
      std::vector<double> data = x;
      ASSERT_EQ(fftRealForward(data.data(), data.data(), rec.spec(), rec.work()), statusOk);
      ASSERT_EQ(fftRealInverse(data.data(), data.data(), rec.spec(), rec.work()), statusOk);
      const double n = std::ldexp(1.0, order);
      std::vector<double> expected(x.size());
      for (size_t i = 0; i < x.size(); ++i) expected[i] = n * x[i];
      EXPECT_LE(maxAbsDiff(data.data(), expected), tolerance(order, rms(expected)));
    }
  }
}

TEST(FFTInverse, SmallOrdersGiveExactValues) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order = 0; order <= 8; ++order) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      const size_t n = size_t(1) << order;
      Record rec(order, fftNoScale);
      std::vector<double> dc(n, 0.0), ny(n, 0.0), r1(n, 0.0);
      dc[0] = 1.0;
      // A single point has only DC, and two points have no bin 1 at slot 2. Those impulses stay
      // zero and are not checked.
      if (n > 1) ny[1] = 1.0;
      if (n > 2) r1[2] = 1.0;
      ASSERT_EQ(fftRealInverse(dc.data(), dc.data(), rec.spec(), rec.work()), statusOk);
      ASSERT_EQ(fftRealInverse(ny.data(), ny.data(), rec.spec(), rec.work()), statusOk);
      ASSERT_EQ(fftRealInverse(r1.data(), r1.data(), rec.spec(), rec.work()), statusOk);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(dc[i], 1.0);
        if (n > 1) {
          EXPECT_EQ(ny[i], (i & 1) ? -1.0 : 1.0);
        }
      }
      if (n > 2) {
        // 2 cos(2 pi i / N): exact at the quarter points.
        EXPECT_EQ(r1[0], 2.0);
        EXPECT_EQ(r1[n / 2], -2.0);
        // For powers of two, n > 2 already means n >= 4. The zero crossings are checked to 1e-15
        // here, not exactly as in the codelet test.
        if (n >= 4) {
          EXPECT_NEAR(r1[n / 4], 0.0, 1e-15);
          EXPECT_NEAR(r1[3 * n / 4], 0.0, 1e-15);
        }
      }
    }
  }
}

TEST(FFTInverse, OrdersZeroAndOne) {
  Record r0(0, fftNoScale), r1(1, fftNoScale), r1s(1, fftScaleInv), r0s(0, fftScaleSqrt);
  double a[1] = {3.5};
  // Orders 0 and 1 accept a null work pointer.
  ASSERT_EQ(fftRealInverse(a, a, r0.spec(), nullptr), statusOk);
  EXPECT_EQ(a[0], 3.5);
  ASSERT_EQ(fftRealInverse(a, a, r0s.spec(), nullptr), statusOk);
  EXPECT_EQ(a[0], 3.5);  // 1/sqrt(1)
  double b[2] = {3.0, 5.0};
  // With two points, the outputs are s0 + s1 = 8 and s0 - s1 = -2. Scaling that by 1/2 in the next
  // call turns {8, -2} into {6, 10} / 2 = {3, 5}, the original input.
  ASSERT_EQ(fftRealInverse(b, b, r1.spec(), nullptr), statusOk);
  EXPECT_EQ(b[0], 8.0);
  EXPECT_EQ(b[1], -2.0);
  ASSERT_EQ(fftRealInverse(b, b, r1s.spec(), nullptr), statusOk);
  EXPECT_EQ(b[0], 3.0);
  EXPECT_EQ(b[1], 5.0);
}

TEST(FFTInverse, StatusCodesAndNothingWrittenOnFailure) {
  Record rec(8, fftNoScale);
  std::vector<double> data(256, 1.25);
  const std::vector<double> before = data;
  // Each null among spec, source and destination gives statusNullPointer, whatever the work
  // pointer is.
  EXPECT_EQ(fftRealInverse(nullptr, nullptr, nullptr, nullptr), statusNullPointer);
  EXPECT_EQ(fftRealInverse(data.data(), data.data(), nullptr, rec.work()), statusNullPointer);
  EXPECT_EQ(fftRealInverse(nullptr, data.data(), rec.spec(), rec.work()), statusNullPointer);
  EXPECT_EQ(fftRealInverse(data.data(), nullptr, rec.spec(), rec.work()), statusNullPointer);

  // A 64-byte-aligned block of zero bytes is refused as a record. The record check comes before
  // the null source is noticed.
  alignas(64) uint8_t zeroed[256] = {};
  EXPECT_EQ(fftRealInverse(nullptr, data.data(), reinterpret_cast<const FftRealSpec*>(zeroed), nullptr),
            statusBadSpec);

  // A record whose set-up rejected its flag is refused, even before a null source is noticed.
  std::vector<uint8_t> mem(4096);
  FftRealSpec* bad = nullptr;
  EXPECT_EQ(fftRealInit(&bad, 3, 3, 1, mem.data(), nullptr), statusBadFlag);
  // The test reads the rejected record from the first 64-byte boundary inside mem.
  const FftRealSpec* rejected = reinterpret_cast<const FftRealSpec*>(fftAlignPointer64(mem.data()));
  EXPECT_EQ(fftRealInverse(nullptr, data.data(), rejected, nullptr), statusBadSpec);
  // None of the failing calls wrote to data.
  EXPECT_EQ(data, before);
}

TEST(FFTInverse, RecordOfAnotherLevelIsRefused) {
  const std::vector<uint32_t> levels = runnableLevels();
  std::vector<double> data(1024, 0.5);
  const std::vector<double> before = data;
  for (uint32_t built : levels) {
    // A record built at one level must work only at that same level. data is restored after each
    // call, so every run starts from the same input.
    kernelForceLevel(built);
    Record rec(10, fftNoScale);
    for (uint32_t run : levels) {
      kernelForceLevel(run);
      EXPECT_EQ(fftRealInverse(data.data(), data.data(), rec.spec(), rec.work()),
                built == run ? statusOk : statusBadSpec);
      data = before;
    }
  }
  // The forced levels are undone and the kernels initialised again, so later tests run at the
  // detected level.
  kernelResetForTest();
  mathKernelInit();
}

TEST(FFTInverse, OrdersWithoutWorkMemoryLeaveTheWorkBlockAlone) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order = 0; order <= 8; ++order) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      Record rec(order, fftNoScale);
      // Only records that report no work memory are checked.
      if (rec.spec()->workSize > 0) continue;
      InverseGuardedBlock work(256, 0);
      std::vector<double> data = randomSpectrum(order, 13);
      ASSERT_EQ(fftRealInverse(data.data(), data.data(), rec.spec(), work.data()), statusOk);
      // Every byte of the guarded 256-byte work block must still hold the canary.
      for (size_t i = 0; i < 256; ++i) EXPECT_EQ(work.data()[i], kCanary);
    }
  }
}

// Always fails, standing in for an allocator with no memory.
void* failingMalloc(size_t) { return nullptr; }

TEST(FFTInverse, FailedAllocationWithoutWorkGivesNoMemory) {
  for (uint32_t level : runnableLevels()) {
    ScopedLevel scoped(level);
    for (int order : {4, 5, 6, 7, 10, 17}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " order " << order);
      Record rec(order, fftNoScale);
      std::vector<double> data = randomSpectrum(order, 9);
      const std::vector<double> before = data;
      const KernelMallocHook saved = kernelMallocHook;
      kernelMallocHook = failingMalloc;
      const KernelStatus status = fftRealInverse(data.data(), data.data(), rec.spec(), nullptr);
      // The hook is restored right after the call, before any expectation, so later tests get the
      // original allocator.
      kernelMallocHook = saved;
      // With null work, a record that needs work memory must report statusNoMemory and leave the
      // data unchanged.
      if (rec.spec()->workSize > 0) {
        EXPECT_EQ(status, statusNoMemory);
        EXPECT_EQ(data, before);
      } else {
        // Orders without work memory never allocate.
        EXPECT_EQ(status, statusOk);
      }
    }
  }
}

}  // namespace
}  // namespace qel::test
