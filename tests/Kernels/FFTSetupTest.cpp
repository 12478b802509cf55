// The real-FFT size query and set-up: the size table of every level, the order of the checks, what a
// failed set-up leaves behind, the placement of the tables and telling table values.
#include "KernelTestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace qel::test {
namespace {

// One row of expected size-query results: the set-up size is the same for every level, while the
// record and work sizes are indexed by level minus one.
struct SizeRow {
    int order;
    int32_t init;
    int32_t spec[4];
    int32_t work[4];
};

// Spec size and work size by level (1 to 4) for the telling orders.
const SizeRow kSizeTable[] = {
    {0, 0, {200, 200, 200, 200}, {0, 0, 0, 0}},
    {4, 0, {200, 200, 200, 200}, {0, 0, 0, 0}},
    {5, 0, {200, 200, 200, 512}, {0, 0, 0, 0}},
    {6, 0, {768, 768, 768, 768}, {0, 0, 0, 0}},
    {7, 0, {2496, 2496, 2496, 1280}, {1088, 1088, 1088, 0}},
    {11, 4224, {34176, 34176, 34176, 34176}, {16448, 16448, 16448, 16448}},
    {16, 131200, {852352, 1081728, 1081728, 1081728}, {32832, 524352, 524352, 524352}},
    {17, 262272, {1704320, 1132928, 2163072, 1132928}, {65600, 1048640, 1048640, 1048640}},
    {18, 524416, {1331584, 1233280, 3309952, 2249088}, {131136, 32832, 32832, 2097216}},
    {19, 1048704, {2646400, 2189696, 2189696, 2386304}, {262208, 65600, 65600, 262208}},
    {28, 536871040, {1082413440, 1082803584, 1082705280, 1083196800}, {262208, 131136, 131136, 524352}},
};

// For each forced level and row, flags 1, 2, 4 and 8 and hints 1, -5 and 0 must all report the
// same sizes, so only the order and level may change the expected values.
TEST(FFTSetup, SizeTableAtEveryLevel)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        for (const SizeRow& row : kSizeTable) {
            for (int32_t flag : {1, 2, 4, 8}) {
                for (int32_t hint : {1, -5, 0}) {
                    // The outputs start at -1, so a size the query fails to write cannot pass as a
                    // real value.
                    int32_t spec = -1, init = -1, work = -1;
                    ASSERT_EQ(fftRealGetSize(row.order, flag, hint, &spec, &init, &work), statusOk);
                    EXPECT_EQ(spec, row.spec[level - 1]) << "order " << row.order << " level " << level;
                    EXPECT_EQ(init, row.init) << "order " << row.order;
                    EXPECT_EQ(work, row.work[level - 1]) << "order " << row.order << " level " << level;
                }
            }
        }
        // Init size: 0 up to order 10, 2N + 128 from 11 on.
        for (int order = 0; order <= 28; ++order) {
            int32_t spec = 0, init = 0, work = 0;
            ASSERT_EQ(fftRealGetSize(order, fftNoScale, 1, &spec, &init, &work), statusOk);
            // Worked values: order 11 gives (2 << 11) + 128 = 4224 and order 28 gives 536871040,
            // matching the table rows.
            EXPECT_EQ(init, order <= 10 ? 0 : int32_t((int64_t(2) << order) + 128));
        }
    }
}

// The cases pin the order of the checks: order 31 beats a bad flag and a null output, a null
// output beats flag 0, and order 29 with flag 3 reports the flag while order 29 with flag 8
// reports the order.
TEST(FFTSetup, SizeQueryChecksInOrderAndWritesNothingOnFailure)
{
    struct Case {
        int32_t order, flag;
        bool nullOut;
        KernelStatus status;
    };
    // Only the single-bit flags 1, 2, 4 and 8 are accepted; 0, 3, 5, 6, 7 and 16 are rejected.
    const Case cases[] = {
        {31, 3, true, statusBadOrder},  {-1, 8, false, statusBadOrder}, {29, 8, false, statusBadOrder},
        {30, 8, false, statusBadOrder}, {29, 3, false, statusBadFlag},  {5, 0, true, statusNullPointer},
        {5, 0, false, statusBadFlag},   {5, 3, false, statusBadFlag},   {5, 5, false, statusBadFlag},
        {5, 6, false, statusBadFlag},   {5, 7, false, statusBadFlag},   {5, 16, false, statusBadFlag},
        {28, 8, false, statusOk},
    };
    for (const Case& c : cases) {
        // These sentinels let the failure branch prove that no output was written.
        int32_t spec = -7, init = -7, work = -7;
        const KernelStatus st = fftRealGetSize(c.order, c.flag, 1, c.nullOut ? nullptr : &spec, &init, &work);
        EXPECT_EQ(st, c.status) << "order " << c.order << " flag " << c.flag;
        if (st != statusOk) {
            EXPECT_TRUE(spec == -7 && init == -7 && work == -7);
        }
    }
}

TEST(FFTSetup, InitChecksAndWhatAFailureLeaves)
{
    std::vector<uint8_t> mem(4096, 0xCC);
    // The caller's pointer is preset to a recognisable non-null value, so the test can see whether
    // a failed set-up changed it.
    FftRealSpec* spec = reinterpret_cast<FftRealSpec*>(uintptr_t(0x1234));
    EXPECT_EQ(fftRealInit(nullptr, 5, 8, 1, mem.data(), nullptr), statusNullPointer);
    EXPECT_EQ(fftRealInit(&spec, 29, 8, 1, nullptr, nullptr), statusBadOrder);
    EXPECT_EQ(fftRealInit(&spec, -3, 8, 1, mem.data(), nullptr), statusBadOrder);
    EXPECT_EQ(fftRealInit(&spec, 5, 8, 1, nullptr, nullptr), statusNullPointer);
    // No early rejection may touch the caller's block, so it must still hold only its fill byte.
    EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xCC; }));

    // A rejected flag leaves a cleared header with id 0, order and hint; the caller's pointer unchanged.
    EXPECT_EQ(fftRealInit(&spec, 5, 3, 77, mem.data(), nullptr), statusBadFlag);
    EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(uintptr_t(0x1234)));
    // The header is found at the first 64-byte boundary of the block, the same place a successful
    // set-up uses.
    auto* header = fftAlignPointer64(reinterpret_cast<FftRealSpec*>(mem.data()));
    EXPECT_EQ(header->specId, 0);
    EXPECT_EQ(header->order, 5);
    EXPECT_EQ(header->hint, 77);
    EXPECT_EQ(header->scale, 0.0);
    std::vector<double> x(32, 1.0);
    EXPECT_EQ(fftRealForward(nullptr, x.data(), header, nullptr), statusBadSpec) << "-17 before the source test";

    // Order 11 without a set-up block: statusNullPointer and a record every transform refuses.
    int32_t specSize = 0, initSize = 0, workSize = 0;
    // Order 11 needs a set-up block of 4224 bytes (see the table), so passing none must fail.
    ASSERT_EQ(fftRealGetSize(11, 8, 1, &specSize, &initSize, &workSize), statusOk);
    std::vector<uint8_t> big(size_t(specSize), 0xCC);
    EXPECT_EQ(fftRealInit(&spec, 11, 8, 1, big.data(), nullptr), statusNullPointer);
    EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(uintptr_t(0x1234)));
    auto* refused = fftAlignPointer64(reinterpret_cast<FftRealSpec*>(big.data()));
    // y holds 2^11 doubles; after the refusal y[0] must still be 1.0, so the transform has not
    // written any output.
    std::vector<double> y(2048, 1.0);
    EXPECT_EQ(fftRealForward(y.data(), y.data(), refused, nullptr), statusBadSpec);
    EXPECT_EQ(y[0], 1.0);

    // Order 10 needs no set-up block.
    ASSERT_EQ(fftRealGetSize(10, 8, 1, &specSize, &initSize, &workSize), statusOk);
    // The set-up size is 0 up to order 10, so a null set-up block is accepted there.
    std::vector<uint8_t> ten(static_cast<size_t>(specSize));
    EXPECT_EQ(fftRealInit(&spec, 10, 8, 1, ten.data(), nullptr), statusOk);
}

TEST(FFTSetup, ScaleFieldsByFlag)
{
    Plan sqrtPlan(7, fftScaleSqrt);
    // Order 7 has 128 points, so the square-root scale is compared bit for bit with the literal
    // for 1/sqrt(128).
    EXPECT_EQ(sqrtPlan.spec->scale, 0.08838834764831843);
    EXPECT_EQ(sqrtPlan.spec->fwdScaled, 1);
    EXPECT_EQ(sqrtPlan.spec->invScaled, 1);
    Plan none(7, fftNoScale);
    EXPECT_EQ(none.spec->scale, 0.0);
    EXPECT_EQ(none.spec->fwdScaled + none.spec->invScaled, 0);
    Plan fwd(9, fftScaleFwd);
    // Order 9 has 512 points, which gives the exact power-of-two scale 1/512.
    EXPECT_EQ(fwd.spec->scale, 1.0 / 512);
    EXPECT_EQ(fwd.spec->fwdScaled, 1);
    EXPECT_EQ(fwd.spec->invScaled, 0);
    Plan inv(9, fftScaleInv);
    EXPECT_EQ(inv.spec->fwdScaled, 0);
    EXPECT_EQ(inv.spec->invScaled, 1);
}

TEST(FFTSetup, RecordPlacementAndTables)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        const FftLevelParams lp = fftLevelParams(int(level));
        for (int order = 0; order <= 20; ++order) {
            // The third argument offsets the record block by 8 bytes from a 64-byte boundary.
            Plan plan(order, fftNoScale, 8);
            ASSERT_EQ(plan.initStatus, statusOk);
            auto* r = reinterpret_cast<uint8_t*>(plan.spec);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 64, 0u);
            EXPECT_EQ(r - plan.specBlock.data(), 56) << "8 bytes past a boundary puts the record 56 further";
            EXPECT_EQ(plan.spec->level, level);
            const FftOrderKind kind = fftOrderKind(int(level), order);
            // A direct order has no split tables at all, so only the placement checks apply to it.
            if (kind == FftOrderKind::direct) {
                EXPECT_EQ(plan.spec->splitTwiddlesFwd, nullptr);
                continue;
            }
            if (kind == FftOrderKind::splitOnly) {
                EXPECT_EQ(plan.spec->bitRevTable, nullptr);
                EXPECT_EQ(reinterpret_cast<uint8_t*>(plan.spec->splitTwiddlesFwd) - r, 192);
            } else {
                EXPECT_EQ(reinterpret_cast<uint8_t*>(plan.spec->bitRevTable) - r, 136);
            }
            const int64_t n = int64_t(1) << order;
            const int64_t gap = reinterpret_cast<uint8_t*>(plan.spec->splitTwiddlesInv) -
                                reinterpret_cast<uint8_t*>(plan.spec->splitTwiddlesFwd);
            // The plain table holds four doubles per pair of bins for n/4 bins, which is n/2
            // doubles or 4n bytes. The factored table holds 256 groups of four doubles (8192
            // bytes) plus n/2048 coarse pairs of doubles (n/128 bytes).
            EXPECT_EQ(gap, order < lp.factoredSplitOrder ? fftAlign64(4 * n) : 8192 + n / 128) << order;
            EXPECT_EQ(plan.spec->workSize, int32_t(fftComputeSizes(int(level), order).workSizeBare));
        }
    }
}

TEST(FFTSetup, TellingTableValues)
{
    LevelGuard guard(1);
    Plan six(6, fftNoScale);
    const double* t = six.spec->splitTwiddlesFwd;
    // The forward entry is exactly half of the inverse entry, since halving a double is exact.
    EXPECT_EQ(t[0], 0.5 * six.spec->splitTwiddlesInv[0]);
    EXPECT_NEAR(t[0], 0.5 * std::cos(2 * M_PI / 64), 1e-16);
    EXPECT_NEAR(t[1], 0.5 * std::cos(4 * M_PI / 64), 1e-16);
    EXPECT_NEAR(t[2], 0.5 - 0.5 * std::sin(2 * M_PI / 64), 1e-16);
    EXPECT_NEAR(t[3], 0.5 - 0.5 * std::sin(4 * M_PI / 64), 1e-16);
    // The last pair holds bin N/4: cos of a quarter turn is a stored +0 and its sine exactly 1.
    const double* inv = six.spec->splitTwiddlesInv;
    // Order 6 has n = 64. Group 7 covers bins 15 and 16, and bin 16 = N/4 holds cos, a positive
    // zero, at offset 1 and minus sine, exactly -1, at offset 3.
    EXPECT_EQ(inv[4 * 7 + 1], 0.0);
    EXPECT_FALSE(std::signbit(inv[4 * 7 + 1]));
    EXPECT_EQ(inv[4 * 7 + 3], -1.0);

    Plan seven(7, fftNoScale);  // complex order 6: the one-level index table
    // The first 16 entries are twice the 4-bit reversal of their index (index 1 gives 8, which
    // gives 16), followed by a 0.
    const int32_t expected[17] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(seven.spec->bitRevTable[i], expected[i]) << i;

    // Level 1, order 16: the column twiddles of level 0 start with span 8192, columns 0 and 1.
    Plan sixteen(16, fftNoScale);
    const double* col = sixteen.spec->largeTwiddles[0];
    for (int s = 1; s <= 3; ++s) {
        // Each group of four holds the real parts of columns 0 and 1, then their imaginary parts.
        // Column 0 is always 1 + 0i, and column 1 is exp(-2πis/8192).
        const double* g = col + 4 * (s - 1);
        EXPECT_EQ(g[0], 1.0);
        EXPECT_EQ(g[2], 0.0);
        EXPECT_NEAR(g[1], std::cos(2 * M_PI * s / 8192), 1e-16);
        EXPECT_NEAR(g[3], -std::sin(2 * M_PI * s / 8192), 1e-16);
    }
}

// Above order 10 the split tables come from the order's own quarter-wave table, T[i] = sin(i d) up to N/8
// and cos((N/4 - i) d) beyond, d = 6.283185307179586 / N: every entry is that table's value, halved or
// negated exactly, in the plain layout below the level's factoring order and the factored one from it on.
TEST(FFTSetup, SplitTablesFromTheOrdersOwnSineTable)
{
    struct Case {
        uint32_t level;
        int order;
    };
    // The cases fall on both sides of each level's factoring order, so both layouts are built and
    // checked.
    for (const Case c : {Case{1, 11}, Case{1, 17}, Case{1, 18}, Case{3, 18}, Case{2, 17}, Case{4, 19}}) {
        LevelGuard guard(c.level);
        Plan plan(c.order, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk);
        const int64_t n = int64_t(1) << c.order;
        const double delta = 6.283185307179586 / double(n);
        // Up to n/8 the sine is taken directly, and beyond that as the cosine of the complementary
        // index, matching how the table is described above.
        const auto sine = [&](int64_t i) {
            return i <= n / 8 ? std::sin(double(i) * delta) : std::cos(double(n / 4 - i) * delta);
        };
        const auto cosOf = [&](int64_t x) { return sine(n / 4 - x); };
        std::vector<double> fwd, inv;
        if (c.order < fftLevelParams(int(c.level)).factoredSplitOrder) {
            for (int64_t x = 1; x <= n / 4; x += 2) {
                for (double v : {0.5 * cosOf(x), 0.5 * cosOf(x + 1), 0.5 - sine(x) * 0.5, 0.5 - sine(x + 1) * 0.5})
                    fwd.push_back(v);
                // Writing 0.0 - sine instead of -sine keeps a zero sine as +0, which memcmp would
                // otherwise see as a different bit pattern.
                for (double v : {cosOf(x), cosOf(x + 1), 0.0 - sine(x), 0.0 - sine(x + 1)}) inv.push_back(v);
            }
        } else {
            // For example, order 18 has n = 262144: that gives 256 fine groups for x up to 512,
            // then 128 coarse pairs taken every 512 bins.
            for (int64_t x = 1; x <= 512; x += 2)
                for (double v : {cosOf(x), cosOf(x + 1), 0.0 - sine(x), 0.0 - sine(x + 1)}) inv.push_back(v);
            for (int64_t e = 0; e < n / 2048; ++e)
                for (double v : {cosOf(512 * e), 0.0 - sine(512 * e)}) inv.push_back(v);
            // In the factored layout the forward table is identical to the inverse one, with no
            // halving.
            fwd = inv;
        }
        // memcmp compares bits, so a wrong zero sign or one ulp of difference fails the test.
        EXPECT_EQ(std::memcmp(plan.spec->splitTwiddlesFwd, fwd.data(), fwd.size() * 8), 0) << c.order;
        EXPECT_EQ(std::memcmp(plan.spec->splitTwiddlesInv, inv.data(), inv.size() * 8), 0) << c.order;
    }
}

TEST(FFTSetup, ConstantQuarterWaveTable)
{
    const double* t = fftSineTable1024();
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.006135884649154475);
    EXPECT_EQ(t[2], 0.012271538285719925);
    EXPECT_EQ(t[64], 0.3826834323650897);
    EXPECT_EQ(t[128], 0.7071067811865475);
    EXPECT_EQ(t[192], 0.9238795325112867);
    EXPECT_EQ(t[255], 0.9999811752826011);
    // Index 256 is the quarter turn, so it must hold exactly 1.0; index 128 is sin(π/4).
    EXPECT_EQ(t[256], 1.0);
    // This bound checks the remaining entries against the library sine, within about one ulp.
    for (int i = 0; i <= 256; ++i) EXPECT_NEAR(t[i], std::sin(2 * M_PI * i / 1024), 2.3e-16) << i;
}

TEST(FFTSetup, TwoLevelIndexTableFinePart)
{
    for (uint32_t level : {1u, 2u}) {
        LevelGuard guard(level);
        const FftLevelParams lp = fftLevelParams(int(level));
        Plan plan(lp.twoLevelIndexOrder, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk);
        // m counts the complex points, and the fine part starts after the m/(4f) coarse entries.
        const int64_t m = (int64_t(1) << lp.twoLevelIndexOrder) / 2;
        const int64_t f = int64_t(1) << (2 * lp.tileBits - 2);
        const int32_t* fine = plan.spec->bitRevTable + m / (4 * f);
        const int pairs = level == 1 ? 496 : 120;
        // The pair list has 2·pairs entries followed by a zero; beyond that zero, entries up to f
        // are nonzero, and fine[f] is zero again.
        EXPECT_EQ(fine[2 * pairs], 0);
        EXPECT_NE(fine[2 * pairs - 1], 0);
        EXPECT_EQ(fine[f], 0);
        for (int64_t i = 2 * pairs + 1; i < f; ++i) EXPECT_NE(fine[i], 0) << i;
        EXPECT_EQ(plan.spec->bitRevTable[0], 0);
        // The second coarse entry is half the coarse count, shifted left by tileBits.
        EXPECT_EQ(plan.spec->bitRevTable[1], int32_t(m / (4 * f) / 2) << lp.tileBits);
    }
}

// Formats a plan as its first radix, a bar, then the later radices, so {8, 8, 4} becomes "8 | 8,
// 4".
std::string planText(const FftPassPlan& p)
{
    std::string s = std::to_string(p.radix[0]) + " |";
    for (int i = 1; i < p.count; ++i) s += (i > 1 ? ", " : " ") + std::to_string(p.radix[i]);
    return s;
}

// Each plan's radices multiply to 2^j; for example, level 4 at j = 7 gives 8·4·4 = 128. Levels 2
// and 3 must give identical plans.
TEST(FFTSetup, MediumPassPlansOfEveryLevel)
{
    const char* level1[] = {"4 | 4, 4", "8 | 4, 4", "8 | 8, 4", "8 | 8, 8", "8 | 8, 4, 4", "8 | 8, 8, 4",
                            "8 | 8, 8, 8", "8 | 8, 8, 4, 4", "8 | 8, 8, 8, 4"};
    const char* level23[] = {"8 | 8", "4 | 4, 8", "4 | 8, 8", "8 | 8, 8", "4 | 8, 4, 8", "8 | 8, 4, 8",
                             "8 | 8, 8, 8", "8 | 8, 4, 4, 8", "8 | 8, 8, 4, 8", "8 | 8, 8, 8, 8", "8 | 8, 8, 4, 4, 8"};
    const char* level4[] = {"8 | 4, 4", "8 | 8, 4", "8 | 8, 8", "8 | 8, 4, 4", "4 | 8, 4, 4, 4",
                            "4 | 4, 4, 4, 4, 4", "4 | 8, 8, 8, 4", "4 | 4, 4, 4, 4, 4, 4", "4 | 8, 8, 4, 8, 4",
                            "4 | 4, 4, 4, 4, 4, 4, 4", "4 | 8, 8, 4, 8, 4, 4"};
    for (int j = 6; j <= 14; ++j) EXPECT_EQ(planText(fftMediumPlan(1, j)), level1[j - 6]) << j;
    for (int j = 6; j <= 16; ++j) {
        EXPECT_EQ(planText(fftMediumPlan(2, j)), level23[j - 6]) << j;
        EXPECT_EQ(planText(fftMediumPlan(3, j)), level23[j - 6]) << j;
    }
    for (int j = 7; j <= 17; ++j) EXPECT_EQ(planText(fftMediumPlan(4, j)), level4[j - 7]) << j;
    // Column plans follow the same format, e.g. 4·4 = 16 points for order 4.
    EXPECT_EQ(planText(fftColumnPlan(4)), "4 | 4");
    EXPECT_EQ(planText(fftColumnPlan(6)), "4 | 4, 4");
    EXPECT_EQ(planText(fftColumnPlan(7)), "8 | 4, 4");
    EXPECT_EQ(planText(fftColumnPlan(8)), "8 | 8, 4");
}

}  // namespace
}  // namespace qel::test
