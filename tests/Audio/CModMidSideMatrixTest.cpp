// The mid/side matrix: the width law's worked values, the kernel each setting selects, and the kernels'
// outputs against the mid/side identities computed in long double.
#include "Audio/Processes/CModMidSideMatrix.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace qel;

namespace {

CMidSideSettings productSettings(double stereo)
{
    CMidSideSettings s;
    s.mode = 2;
    s.mix = 0.5;
    s.stereo = stereo;
    return s;
}

}  // namespace

TEST(CModMidSideMatrix, WidthLawGivesTheWorkedWeights)
{
    struct Case {
        double stereo, ab, cd;
        bool active;
    } cases[] = {
        {0.0, 1.5216751589347879, 0.34810424296098624, true},
        {1.0, 1.0, 0.9999999999999999, false},
        {1.2, 0.8556735878600668, 1.1171745314462296, true},
    };
    for (const Case& c : cases) {
        CMidSideMatrix m;
        m.configure(productSettings(c.stereo), true);
        EXPECT_EQ(m.a, c.ab) << c.stereo;
        EXPECT_EQ(m.b, c.ab) << c.stereo;
        EXPECT_EQ(m.c, c.cd) << c.stereo;
        EXPECT_EQ(m.d, c.cd) << c.stereo;
        EXPECT_EQ(m.active, c.active) << c.stereo;
        EXPECT_EQ(m.kernel, &CMidSideMatrix::inlineSymmetric);
    }
    // The mono factor carries no width compensation.
    CMidSideMatrix m;
    m.configure(productSettings(0.0), true);
    EXPECT_EQ(m.monoFactor, 1.2803300858899105);
}

TEST(CModMidSideMatrix, PlainBalanceWithoutNoiseLaw)
{
    struct Case {
        double mix, mid, side;
    } cases[] = {{0.0, 1.0, 0.0}, {0.5, 1.0, 1.0}, {1.0, 0.0, 2.0}};
    for (const Case& c : cases) {
        CMidSideSettings s = productSettings(0.0);
        s.mix = c.mix;
        CMidSideMatrix m;
        m.configure(s, false);
        EXPECT_NEAR(m.a, c.mid, 1e-15) << c.mix;
        EXPECT_NEAR(m.c, c.side, 1e-15) << c.mix;
    }
}

TEST(CModMidSideMatrix, KernelChoiceFollowsWeights)
{
    struct Case {
        double mode, midGain, midPan;
        bool noise;
        CMidSideMatrix::Kernel kernel;
    } cases[] = {
        {0, 2.0, 0.0, false, &CMidSideMatrix::encodeScaled},
        {1, 1.0, 0.0, false, &CMidSideMatrix::decodePlain},
        {1, 2.0, 0.0, false, &CMidSideMatrix::decodeSymmetric},
        {1, 1.0, 0.5, false, &CMidSideMatrix::decodeGeneral},
        {2, 1.0, 0.5, false, &CMidSideMatrix::inlineGeneral},
        {2, 2.0, 0.0, false, &CMidSideMatrix::inlineSymmetric},
    };
    for (const Case& c : cases) {
        CMidSideSettings s;
        s.mode = c.mode;
        s.mix = 0.5;
        s.midGain = c.midGain;
        s.midPan = c.midPan;
        CMidSideMatrix m;
        m.configure(s, c.noise);
        EXPECT_EQ(m.kernel, c.kernel) << c.mode << " " << c.midGain << " " << c.midPan;
    }
    // Encode with M and S about 1 (mix 0.5) takes the plain kernel and is still active.
    CMidSideSettings s;
    s.mode = 0;
    s.mix = 0.5;
    CMidSideMatrix m;
    m.configure(s, false);
    EXPECT_EQ(m.kernel, &CMidSideMatrix::encodePlain);
    EXPECT_TRUE(m.active);
}

TEST(CModMidSideMatrix, KernelsMatchTheMidSideIdentities)
{
    const int n = 37;
    std::vector<double> u(n), v(n), o0(n), o1(n);
    for (int i = 0; i < n; ++i) {
        u[i] = std::sin(0.37 * i) * 0.8;
        v[i] = std::cos(0.11 * i + 0.3) * 0.6;
    }
    CMidSideMatrix m;
    m.a = 1.25;
    m.b = 0.75;
    m.c = 0.5;
    m.d = 1.5;
    struct Case {
        CMidSideMatrix::Kernel kernel;
        int form;  // 0 encode plain, 1 encode scaled, 2 decode plain, 3 decode sym, 4 decode general,
                   // 5 inline sym, 6 inline general
    } cases[] = {{&CMidSideMatrix::encodePlain, 0},  {&CMidSideMatrix::encodeScaled, 1},
                 {&CMidSideMatrix::decodePlain, 2},  {&CMidSideMatrix::decodeSymmetric, 3},
                 {&CMidSideMatrix::decodeGeneral, 4}, {&CMidSideMatrix::inlineSymmetric, 5},
                 {&CMidSideMatrix::inlineGeneral, 6}};
    for (const Case& c : cases) {
        m.kernel = c.kernel;
        m.run(u.data(), v.data(), o0.data(), o1.data(), n);
        for (int i = 0; i < n; ++i) {
            long double U = u[i], V = v[i], mid = (U + V) / 2, side = (U - V) / 2;
            long double A = m.a, B = m.b, C = m.c, D = m.d, e0 = 0, e1 = 0;
            switch (c.form) {
            case 0: e0 = mid; e1 = side; break;
            case 1: e0 = mid * A; e1 = side * C; break;
            case 2: e0 = U + V; e1 = U - V; break;
            case 3: e0 = A * U + C * V; e1 = A * U - C * V; break;
            case 4: e0 = A * U + C * V; e1 = B * U - D * V; break;
            case 5: e0 = A * mid + C * side; e1 = A * mid - C * side; break;
            case 6: e0 = A * mid + C * side; e1 = B * mid - D * side; break;
            }
            EXPECT_NEAR(o0[i], double(e0), 4e-16) << c.form << " " << i;
            EXPECT_NEAR(o1[i], double(e1), 4e-16) << c.form << " " << i;
        }
    }
}

TEST(CModMidSideMatrix, PolaritySwitchesAndPans)
{
    struct Case {
        bool mid180, side180;
        double midSign, sideSign;
    } cases[] = {{true, false, -1, -1}, {false, true, 1, -1}, {true, true, -1, 1}};
    for (const Case& c : cases) {
        CMidSideSettings s = productSettings(0.0);
        s.mid180 = c.mid180;
        s.side180 = c.side180;
        CMidSideMatrix ref, m;
        ref.configure(productSettings(0.0), true);
        m.configure(s, true);
        EXPECT_EQ(m.a, c.midSign * ref.a);
        EXPECT_EQ(m.c, c.sideSign * ref.c);
    }
    // A pan of +100 % removes the mid from the first output only; a tiny pan is ignored.
    CMidSideSettings s = productSettings(1.0);
    s.midPan = 1.0;
    CMidSideMatrix m;
    m.configure(s, true);
    EXPECT_NEAR(m.a, 0.0, 1e-16);
    EXPECT_EQ(m.b, 1.0);
    s.midPan = 0.00009;
    m.configure(s, true);
    EXPECT_EQ(m.a, m.b);
    EXPECT_FALSE(m.active);
    // Swap exchanges the channel order.
    s.midPan = 0.0;
    s.swap = true;
    m.configure(s, true);
    EXPECT_EQ(m.order[0], 1);
    EXPECT_EQ(m.order[1], 0);
}

TEST(CModMidSideMatrix, EncodeThenDecodeRestoresInput)
{
    const int n = 16;
    std::vector<double> u(n), v(n), mid(n), side(n), l(n), r(n);
    for (int i = 0; i < n; ++i) {
        u[i] = 0.1 * i - 0.7;
        v[i] = 0.05 * i * i - 0.3;
    }
    CMidSideMatrix m;
    CMidSideMatrix::encodePlain(m, u.data(), v.data(), mid.data(), side.data(), n);
    // Decode reads the first input as mid.
    CMidSideMatrix::decodePlain(m, mid.data(), side.data(), l.data(), r.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(l[i], u[i], 1e-15);
        EXPECT_NEAR(r[i], v[i], 1e-15);
    }
}
