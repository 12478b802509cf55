// The straight-line inverse codelets through the level tables: real codelets of 1 to 32 points and complex
// codelets of 1 to 64 points against long-double DFTs, exact values for impulses, in-place and unaligned
// calls, the scaling rules of each group, and the mirror identity of the 64-point kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Kernels/FFTInverse.h"
#include "Kernels/FFTKernel64.h"

namespace qel {
namespace {

// Seeding a fixed mt19937_64 with `seed` makes each test's inputs the same on every run. Values
// lie in [-1, 1), so the error bounds below can grow with the point count alone.
std::vector<double> randomValues(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

// Both reference DFTs work in long double with this constant, so the references carry more
// precision than the double results they judge.
const long double kPi = 3.141592653589793238462643383279502884L;

// Unnormalised inverse real DFT of a packed spectrum of n doubles.
std::vector<long double> realInverse(const std::vector<double>& s) {
  const size_t n = s.size();
  std::vector<long double> y(n);
  for (size_t j = 0; j < n; ++j) {
    long double sum = s[0];
    // Packed layout as read here: s[0] is the DC term and s[1] the Nyquist term, whose sign
    // alternates with j. For a single point there is no Nyquist slot, so s[1] is read only when n
    // > 1.
    if (n > 1) sum += ((j & 1) ? -1.0L : 1.0L) * s[1];
    // Bin k keeps its real part in s[2k] and its imaginary part in s[2k+1]. The factor 2 adds the
    // conjugate bin n-k, which the packed form leaves out. Example n = 4, j = 1: y[1] = s0 - s1 +
    // 2(s2 cos(pi/2) - s3 sin(pi/2)) = s0 - s1 - 2 s3, the second entry of the four-point worked
    // example.
    for (size_t k = 1; k < n / 2; ++k) {
      const long double a = 2.0L * kPi * static_cast<long double>(j * k) / static_cast<long double>(n);
      sum += 2.0L * (s[2 * k] * std::cos(a) - s[2 * k + 1] * std::sin(a));
    }
    y[j] = sum;
  }
  return y;
}

// Unnormalised inverse complex DFT of m interleaved points.
std::vector<long double> complexInverse(const std::vector<double>& x) {
  // Each output n sums x_j times e^{+i 2 pi n j / m}. The positive exponent makes it the inverse
  // direction, and the cost is O(m^2).
  const size_t m = x.size() / 2;
  std::vector<long double> y(2 * m);
  for (size_t n = 0; n < m; ++n) {
    long double re = 0.0L, im = 0.0L;
    for (size_t j = 0; j < m; ++j) {
      const long double a = 2.0L * kPi * static_cast<long double>(n * j) / static_cast<long double>(m);
      re += x[2 * j] * std::cos(a) - x[2 * j + 1] * std::sin(a);
      im += x[2 * j] * std::sin(a) + x[2 * j + 1] * std::cos(a);
    }
    y[2 * n] = re;
    y[2 * n + 1] = im;
  }
  return y;
}

// Each difference is taken in long double and only narrowed to double for the maximum.
double maxError(const std::vector<double>& got, const std::vector<long double>& want) {
  double e = 0.0;
  for (size_t i = 0; i < want.size(); ++i) {
    e = std::max(e, static_cast<double>(std::fabs(static_cast<long double>(got[i]) - want[i])));
  }
  return e;
}

// Compares bytes rather than values, so 0.0 and -0.0 differ and identical NaN patterns match. This
// is stricter than ==.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// complexEntries is how many complex orders the table holds: 6 covers 1 to 32 points and 7 covers
// 1 to 64. scalesInputs selects the expected result in the scaled complex check.
struct TableCase {
  const char* name;
  const FftInverseCodeletTable* table;
  int complexEntries;
  bool scalesInputs;  // scaled complex codelets of 8 points and more scale their inputs (level 4)
};

const TableCase kTables[] = {{"generic", &fftInverseCodeletTableGeneric, 6, false},
                             {"wide", &fftInverseCodeletTableWide, 7, true}};

// The wide table is level 4's and may run AVX code.
bool runnable(const TableCase& t) { return t.table != &fftInverseCodeletTableWide || __builtin_cpu_supports("avx"); }

// Calls a codelet on `in`, with the output `offset` doubles into a larger block (to test unaligned use),
// in place or not.
std::vector<double> call(FftInverseCodelet f, const std::vector<double>& in, bool inPlace, size_t offset) {
  // Both buffers are in.size() + offset doubles long. An offset of 1 therefore puts the codelet's
  // pointers 8 bytes past the vector's start. dst starts zeroed, and out of place s and d never
  // overlap.
  std::vector<double> src(in.size() + offset), dst(in.size() + offset);
  std::copy(in.begin(), in.end(), src.begin() + static_cast<long>(offset));
  double* s = src.data() + offset;
  double* d = inPlace ? s : dst.data() + offset;
  f(s, d);
  return std::vector<double>(d, d + in.size());
}

// The scaled twins are always called out of place and at the vector's own alignment.
std::vector<double> callScaled(FftInverseCodeletScaled f, const std::vector<double>& in, double scale) {
  std::vector<double> out(in.size());
  f(in.data(), out.data(), scale);
  return out;
}

TEST(FFTInverseCodelets, RealCodeletsMatchTheInverseDft) {
  for (const TableCase& t : kTables) {
    if (!runnable(t)) continue;
    // Orders 0 to 5 index the real codelets of 1 to 32 points.
    for (int order = 0; order <= 5; ++order) {
      SCOPED_TRACE(testing::Message() << t.name << " order " << order);
      const size_t n = size_t(1) << order;
      const std::vector<double> s = randomValues(n, 100 + order);
      const std::vector<double> y = call(t.table->real[order], s, false, 0);
      // The bound grows with n: at n = 32 it is 8e-16 * 32 = 2.56e-14.
      EXPECT_LE(maxError(y, realInverse(s)), 4e-16 * static_cast<double>(n) * 2.0);
      // The in-place call shifted by one double must reproduce the aligned out-of-place bits
      // exactly.
      EXPECT_TRUE(sameBits(y, call(t.table->real[order], s, true, 1)));
      // Scale 1 changes nothing; a power of two scales exactly.
      EXPECT_TRUE(sameBits(y, callScaled(t.table->realScaled[order], s, 1.0)));
      // Dividing by n, a power of two, is exact barring underflow. The scaled call must therefore
      // match bit for bit, whether it scales inputs or outputs.
      std::vector<double> divided = y;
      for (double& v : divided) v /= static_cast<double>(n);
      EXPECT_TRUE(sameBits(divided, callScaled(t.table->realScaled[order], s, 1.0 / static_cast<double>(n))));
      // A scale of 1/3 is not a power of two, so rounding may differ and only closeness is
      // required.
      const std::vector<double> third = callScaled(t.table->realScaled[order], s, 1.0 / 3.0);
      for (size_t i = 0; i < n; ++i) EXPECT_NEAR(third[i], y[i] / 3.0, 1e-15 * static_cast<double>(n));
    }
  }
}

TEST(FFTInverseCodelets, RealImpulsesGiveExactValues) {
  for (int order = 2; order <= 5; ++order) {
    SCOPED_TRACE(order);
    const size_t n = size_t(1) << order;
    const FftInverseCodelet f = fftInverseCodeletTableGeneric.real[order];
    // The DC impulse gives 1 at every point and the Nyquist impulse gives alternating +1/-1. A
    // unit real part in bin 1 (slot 2) gives 2 cos(2 pi i / n).
    std::vector<double> dc(n, 0.0), ny(n, 0.0), r1(n, 0.0);
    dc[0] = 1.0;
    ny[1] = 1.0;
    r1[2] = 1.0;
    const std::vector<double> ydc = call(f, dc, true, 0), yny = call(f, ny, true, 0), yr1 = call(f, r1, true, 0);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(ydc[i], 1.0);
      EXPECT_EQ(yny[i], (i & 1) ? -1.0 : 1.0);
      const long double angle = 2.0L * kPi * static_cast<long double>(i) / static_cast<long double>(n);
      EXPECT_NEAR(yr1[i], static_cast<double>(2.0L * std::cos(angle)), 1e-15);
    }
    // At the quarter points the cosine is exactly 1, 0, -1 and 0. These four outputs must be
    // exact, while the loop above allows 1e-15 elsewhere.
    EXPECT_EQ(yr1[0], 2.0);
    EXPECT_EQ(yr1[n / 4], 0.0);
    EXPECT_EQ(yr1[n / 2], -2.0);
    EXPECT_EQ(yr1[3 * n / 4], 0.0);
  }
}

TEST(FFTInverseCodelets, WorkedExamplesOfFourAndEightPoints) {
  // Here DC = 0.75, Nyquist = -0.5, and bin 1 has real 0.25 and imaginary 0.125. Traced: y =
  // {0.75, 1.0, -0.25, 1.5}. Every step is exact in double, so the codelet must give these bits.
  const std::vector<double> s4 = {0.75, -0.5, 0.25, 0.125};
  const std::vector<double> y4 = call(fftRealInverseOrder2, s4, false, 0);
  const std::vector<double> want4 = {(0.75 + -0.5) + 2 * 0.25, (0.75 - -0.5) - 2 * 0.125, (0.75 + -0.5) - 2 * 0.25,
                                     (0.75 - -0.5) + 2 * 0.125};
  EXPECT_TRUE(sameBits(y4, want4));
  const std::vector<double> s8 = randomValues(8, 8);
  const std::vector<double> y8 = call(fftRealInverseOrder3, s8, false, 0);
  const double q2 = 1.4142135623730951;
  // EXPECT_EQ against this exact expression fixes the grouping of additions the 8-point codelet
  // uses for output 1, not only its value.
  EXPECT_EQ(y8[1], ((s8[0] - s8[1]) - 2 * s8[5]) + q2 * ((s8[2] - s8[6]) - (s8[3] + s8[7])));
}

TEST(FFTInverseCodelets, ComplexCodeletsMatchTheInverseDft) {
  for (const TableCase& t : kTables) {
    if (!runnable(t)) continue;
    for (int order = 0; order < t.complexEntries; ++order) {
      SCOPED_TRACE(testing::Message() << t.name << " order " << order);
      const size_t m = size_t(1) << order;
      const std::vector<double> x = randomValues(2 * m, 200 + order);
      const std::vector<double> y = call(t.table->complex[order], x, false, 0);
      EXPECT_LE(maxError(y, complexInverse(x)), 4e-16 * static_cast<double>(m) * 2.0);
      // In-place calls at a one-double offset and out-of-place calls at three doubles must both
      // match the aligned result bit for bit.
      EXPECT_TRUE(sameBits(y, call(t.table->complex[order], x, true, 1)));
      EXPECT_TRUE(sameBits(y, call(t.table->complex[order], x, false, 3)));
      EXPECT_TRUE(sameBits(y, callScaled(t.table->complexScaled[order], x, 1.0)));
      // The scaled twins scale the outputs, or (level 4, 8 points and more) the inputs.
      const double scale = 0.3;
      std::vector<double> expected;
      // From order 3 (8 points) the wide table's scaled codelets equal the plain codelet run on
      // pre-scaled inputs. Because 0.3 is not a power of two, scaling inputs and scaling outputs
      // round differently, so the branch decides which bits are expected.
      if (t.scalesInputs && order >= 3) {
        std::vector<double> scaledIn = x;
        for (double& v : scaledIn) v *= scale;
        expected = call(t.table->complex[order], scaledIn, false, 0);
      } else {
        expected = y;
        for (double& v : expected) v *= scale;
      }
      EXPECT_TRUE(sameBits(expected, callScaled(t.table->complexScaled[order], x, scale)));
    }
  }
}

TEST(FFTInverseCodelets, ComplexImpulsesGiveExactValues) {
  for (const TableCase& t : kTables) {
    if (!runnable(t)) continue;
    for (int order = 2; order <= 5; ++order) {
      SCOPED_TRACE(testing::Message() << t.name << " order " << order);
      const size_t m = size_t(1) << order;
      // d0 is an impulse at point 0 and should give 1 + 0i everywhere. d1 puts a unit real value
      // at point 1 (slot 2) and should give e^{+i 2 pi n / m}.
      std::vector<double> d0(2 * m, 0.0), d1(2 * m, 0.0);
      d0[0] = 1.0;
      d1[2] = 1.0;
      const std::vector<double> y0 = call(t.table->complex[order], d0, true, 0);
      const std::vector<double> y1 = call(t.table->complex[order], d1, true, 0);
      for (size_t n = 0; n < m; ++n) {
        EXPECT_EQ(y0[2 * n], 1.0);
        EXPECT_EQ(y0[2 * n + 1], 0.0);
      }
      const double quarter[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
      for (int q = 0; q < 4; ++q) {
        // The quarter points land on whole indices: n = 0, 1, 2, 3 for m = 4 and n = 0, 8, 16, 24
        // for m = 32. Getting +i at n = m/4 confirms the positive exponent.
        const size_t n = static_cast<size_t>(q) * m / 4;
        EXPECT_EQ(y1[2 * n], quarter[q][0]);
        EXPECT_EQ(y1[2 * n + 1], quarter[q][1]);
      }
    }
  }
}

TEST(FFTInverseCodelets, ThirtyTwoPointsGiveTheSameBitsOnEveryLevel) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "level 4 needs AVX";
  // Random values, and the same with signed zeros, infinities and huge values mixed in (the sign of a zero
  // and overflow show whether every lane runs the same operations); out of place, in place, misaligned.
  // A NaN made of infinities has no defined sign (it depends on the operand order the compiler picks),
  // so NaN matches NaN.
  auto sameOrBothNan = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::isnan(a[i]) && std::isnan(b[i])) continue;
      if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    }
    return true;
  };
  std::vector<double> special = randomValues(64, 33);
  const double specials[] = {0.0, -0.0, 1e308, -1e308, std::numeric_limits<double>::infinity()};
  // Slots 0, 3, 6, ... receive the five special values in turn via (i / 3) % 5. The other slots
  // keep their random values.
  for (size_t i = 0; i < special.size(); i += 3) special[i] = specials[(i / 3) % 5];
  for (const std::vector<double>& x : {randomValues(64, 32), special, std::vector<double>(64, -0.0)}) {
    // The generic 32-point complex codelet (index 5) is the reference for the wide one.
    const std::vector<double> expected = call(fftInverseCodeletTableGeneric.complex[5], x, false, 0);
    EXPECT_TRUE(sameOrBothNan(expected, call(fftInverseCodeletTableWide.complex[5], x, false, 0)));
    EXPECT_TRUE(sameOrBothNan(expected, call(fftInverseCodeletTableWide.complex[5], x, true, 1)));
  }
  for (int order = 2; order <= 5; ++order) {
    // The real codelets of 4 to 32 points must also agree bit for bit between the two tables.
    const std::vector<double> s = randomValues(size_t(1) << order, 40 + order);
    EXPECT_TRUE(sameBits(call(fftInverseCodeletTableGeneric.real[order], s, false, 0),
                         call(fftInverseCodeletTableWide.real[order], s, false, 0)));
  }
}

TEST(FFTInverseCodelets, SixtyFourPointInverseMirrorsTheForwardKernel) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "level 4 needs AVX";
  // The 128 doubles are 64 complex points. The identity checked is inverse(x) =
  // conj(forward(conj(x))): conjX negates every imaginary slot, and the forward result is
  // conjugated again before the comparison.
  std::vector<double> x = randomValues(128, 64);
  std::vector<double> conjX = x;
  for (size_t i = 1; i < conjX.size(); i += 2) conjX[i] = -conjX[i];
  for (double scale : {1.0, 0.37}) {
    std::vector<double> fwd(128), inv(128);
    fftFwdComplex64Scaled(conjX.data(), fwd.data(), scale);
    for (size_t i = 1; i < fwd.size(); i += 2) fwd[i] = -fwd[i];
    fftInverseCodeletTableWide.complexScaled[6](x.data(), inv.data(), scale);
    EXPECT_TRUE(sameBits(fwd, inv)) << "scale " << scale;
  }
  // The same identity is checked for the unscaled pair.
  std::vector<double> fwd(128), inv(128);
  fftFwdComplex64Plain(conjX.data(), fwd.data());
  for (size_t i = 1; i < fwd.size(); i += 2) fwd[i] = -fwd[i];
  fftInverseCodeletTableWide.complex[6](x.data(), inv.data());
  EXPECT_TRUE(sameBits(fwd, inv));
}

}  // namespace
}  // namespace qel
