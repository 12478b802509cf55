// The kernel library frame: level choice from injected processor identification, the cache-size query,
// aligned allocation through the hooks, and the dispatch before initialisation.
#include "KernelTestSupport.h"
#include <gtest/gtest.h>

namespace qel::test {
namespace {

// A scripted processor: vendor, leaf-1 ECX, XCR0, leaf-2 and leaf-4 answers; counts the questions.
struct FakeCpu {
    // The default top leaf reaches both leaf 2 and leaf 4. Tests lower it to 1, 2 or 3 to cut off
    // leaf 4 or leaf 2. fakeCpuid answers every leaf whatever this says, so only the library's own
    // check of this value can hide a leaf.
    uint32_t maxLeaf = 13;
    // fakeCpuid copies twelve bytes from this pointer, so any vendor set here needs at least
    // twelve readable characters.
    const char* vendor = "GenuineIntel";
    uint32_t leaf1Ecx = 0;
    uint64_t xcr0 = 0;
    uint32_t leaf2[4] = {0, 0, 0, 0};
    // Fields are given in natural units; fakeCpuid subtracts one from each when it builds the
    // leaf-4 registers. Type 0 ends the leaf-4 list, 1 is a data cache, 2 an instruction cache and
    // 3 a unified cache.
    struct Cache {
        uint32_t type, ways, partitions, line, sets;
    };
    std::vector<Cache> caches;
    // The call counters let tests prove that a second query reuses a remembered answer instead of
    // asking the processor again.
    int cpuidCalls = 0;
    int xgetbvCalls = 0;
};

// The provider takes plain function pointers with no context, so the scripted answers are reached
// through this global. It must be set by use() before the library asks anything.
FakeCpu* gFake = nullptr;

void fakeCpuid(uint32_t leaf, uint32_t sub, uint32_t regs[4])
{
    ++gFake->cpuidCalls;
    // Clearing every register first makes any unscripted leaf, or a leaf-4 subleaf past the list,
    // read as zeros. For leaf 4 that means type 0, the end of the list.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (leaf == 0) {
        regs[0] = gFake->maxLeaf;
        // The vendor string goes in the order EBX, EDX, ECX. "GenuineIntel" gives "Genu" in
        // regs[1], "ineI" in regs[3] and "ntel" in regs[2].
        std::memcpy(&regs[1], gFake->vendor, 4);
        std::memcpy(&regs[3], gFake->vendor + 4, 4);
        std::memcpy(&regs[2], gFake->vendor + 8, 4);
    } else if (leaf == 1) {
        regs[2] = gFake->leaf1Ecx;
    } else if (leaf == 2) {
        std::memcpy(regs, gFake->leaf2, sizeof(gFake->leaf2));
    } else if (leaf == 4 && sub < gFake->caches.size()) {
        const auto& c = gFake->caches[sub];
        regs[0] = c.type;
        // Take the record {3, 12, 1, 64, 49152}. EBX becomes (11<<22)|(0<<12)|63 and ECX becomes
        // 49151, so the size is ways*partitions*line*sets = 12*1*64*49152.
        regs[1] = ((c.ways - 1) << 22) | ((c.partitions - 1) << 12) | (c.line - 1);
        regs[2] = c.sets - 1;
    }
}

uint64_t fakeXgetbv(uint32_t)
{
    ++gFake->xgetbvCalls;
    return gFake->xcr0;
}

const KernelCpuProvider kFakeProvider{&fakeCpuid, &fakeXgetbv};

class KernelFrame : public ::testing::Test {
protected:
    // The order matters. The global is pointed first, then the provider is installed, then the
    // reset clears remembered features so the next init asks this fake.
    void use(FakeCpu& cpu)
    {
        gFake = &cpu;
        kernelSetCpuProvider(&kFakeProvider);
        kernelResetForTest();
    }
    // The provider is removed and the library re-initialised against the real processor, so later
    // tests run at the real level. gFake is cleared last, once nothing can call the fake.
    void TearDown() override
    {
        kernelSetCpuProvider(nullptr);
        kernelResetForTest();
        mathKernelInit();
        gFake = nullptr;
    }
};

constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;

TEST_F(KernelFrame, LevelFollowsTheFirstMatchingRow)
{
    struct Case {
        uint32_t ecx;
        uint64_t xcr0;
        const char* vendor;
        uint32_t level;
        KernelStatus status;
        int xgetbvCalls;
    };
    // XCR0 6 has both the SSE and the YMM state bits; 2 lacks YMM, so AVX is unusable and the row
    // falls to level 3 through SSE4.1. The xgetbvCalls column shows XCR0 is read only when OSXSAVE
    // is set.
    const Case cases[] = {
        {kSse3 | kSsse3 | kSse41 | kOsxsave | kAvx, 6, "GenuineIntel", 4, statusOk, 1},
        {kOsxsave | kAvx, 6, "GenuineIntel", 4, statusOk, 1},           // AVX alone is enough
        {kSse41 | kOsxsave | kAvx, 2, "GenuineIntel", 3, statusOk, 1},  // the OS leaves YMM state off
        {kSse41 | kAvx, 6, "GenuineIntel", 3, statusOk, 0},             // no OSXSAVE: XCR0 is not read
        {kSse3 | kSsse3, 0, "GenuineIntel", 2, statusOk, 0},
        {kSse3, 0, "GenuineIntel", 1, statusOk, 0},
        {0, 0, "GenuineIntel", 0, statusCpuUnsupported, 0},
        {kSse41, 0, "AuthenticAMD", 3, statusCpuVendorOther, 0},
        {0, 0, "AuthenticAMD", 0, statusCpuVendorOther, 0},  // 20 replaces 36
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.leaf1Ecx = c.ecx;
        cpu.xcr0 = c.xcr0;
        cpu.vendor = c.vendor;
        // Each row gets a fresh FakeCpu, and use() resets the remembered features, so rows cannot
        // leak into one another.
        use(cpu);
        EXPECT_EQ(mathKernelInit(), c.status) << c.vendor << " ecx " << c.ecx;
        EXPECT_EQ(kernelLevel.load(), c.level) << c.vendor << " ecx " << c.ecx;
        EXPECT_EQ(cpu.xgetbvCalls, c.xgetbvCalls);
    }
}

TEST_F(KernelFrame, SecondInitReusesTheRememberedFeatures)
{
    FakeCpu cpu;
    cpu.leaf1Ecx = kSse3 | kSsse3;
    use(cpu);
    EXPECT_EQ(mathKernelInit(), statusOk);
    // The count after the first init is the baseline; the second init must add no processor
    // queries.
    const int calls = cpu.cpuidCalls;
    cpu.leaf1Ecx = kSse41;  // a changed answer is not asked for
    EXPECT_EQ(mathKernelInit(), statusOk);
    EXPECT_EQ(cpu.cpuidCalls, calls);
    // The level stays at 2 from the first answer (SSE3 and SSSE3) rather than the 3 that SSE4.1
    // would give.
    EXPECT_EQ(kernelLevel.load(), 2u);
}

TEST_F(KernelFrame, OperationsBeforeInitRunAtLevelOne)
{
    FakeCpu cpu;
    use(cpu);
    ASSERT_EQ(kernelLevel.load(), 0u);
    Plan plan(8, fftNoScale);
    ASSERT_EQ(plan.initStatus, statusOk);
    // Although the level is still 0, the spec is built for level 1 and its size matches what
    // fftComputeSizes reports for level 1 at order 8.
    EXPECT_EQ(plan.spec->level, 1u);
    EXPECT_EQ(plan.specSize, int32_t(fftComputeSizes(1, 8).specSize));
    std::vector<double> x(256, 1.0);
    EXPECT_EQ(fftRealForward(x.data(), x.data(), plan.spec, plan.work()), statusOk);
    // Order 8 is 256 points. With all ones and no scaling, the DC term is the sum, 256.
    EXPECT_EQ(x[0], 256.0);
}

TEST_F(KernelFrame, CacheSizeFromDeterministicLeafFour)
{
    FakeCpu cpu;
    // The expected size is the last unified record, 12*64*49152 = 37748736 bytes, not the level-2
    // record's 16*64*2048. The all-zero record ends the list.
    cpu.caches = {{1, 12, 1, 64, 64}, {2, 8, 1, 64, 64}, {3, 16, 1, 64, 2048}, {3, 12, 1, 64, 49152}, {0, 0, 0, 0, 0}};
    use(cpu);
    int32_t size = -1;
    // A null output pointer is refused with its own status.
    EXPECT_EQ(kernelCacheSize(nullptr), statusNullPointer);
    EXPECT_EQ(kernelCacheSize(&size), statusOk);
    EXPECT_EQ(size, 12 * 64 * 49152);
    const int calls = cpu.cpuidCalls;
    size = 0;
    EXPECT_EQ(kernelCacheSize(&size), statusOk);
    EXPECT_EQ(size, 12 * 64 * 49152);
    EXPECT_EQ(cpu.cpuidCalls, calls) << "the record is remembered";
}

TEST_F(KernelFrame, CacheSizeOutcomes)
{
    {
        FakeCpu cpu;
        // A non-Intel vendor is refused, the output is still set to 0, and the refusal itself is
        // remembered, so a repeat asks nothing.
        cpu.vendor = "AuthenticAMD";
        use(cpu);
        int32_t size = -1;
        EXPECT_EQ(kernelCacheSize(&size), statusCpuUnsupported);
        EXPECT_EQ(size, 0);
        const int calls = cpu.cpuidCalls;
        EXPECT_EQ(kernelCacheSize(&size), statusCpuUnsupported);
        EXPECT_EQ(cpu.cpuidCalls, calls);
    }
    {
        FakeCpu cpu;
        // With top leaf 1, neither leaf 2 nor leaf 4 may be asked.
        cpu.maxLeaf = 1;
        use(cpu);
        int32_t size = -1;
        EXPECT_EQ(kernelCacheSize(&size), statusCpuUnsupported);
        EXPECT_EQ(size, 0);
    }
    {
        FakeCpu cpu;  // leaf 4 present but it describes only an instruction cache
        // With only an instruction cache described, no data or unified size exists, which gives
        // statusNoCacheInfo rather than unsupported.
        cpu.caches = {{2, 8, 1, 64, 64}};
        use(cpu);
        int32_t size = -1;
        EXPECT_EQ(kernelCacheSize(&size), statusNoCacheInfo);
        EXPECT_EQ(size, 0);
    }
    {
        FakeCpu cpu;  // leaf 2 descriptors: 0x43 (512 KiB) and 0x49 (4 MiB); the larger wins by table order
        // With top leaf 2, leaf 4 is out of reach and the size must come from the leaf-2
        // descriptor bytes.
        cpu.maxLeaf = 2;
        cpu.leaf2[0] = 0x00430001u;
        cpu.leaf2[1] = 0x00000049u;
        cpu.leaf2[2] = 0x80000025u;  // bit 31 set: this register is ignored
        use(cpu);
        int32_t size = -1;
        EXPECT_EQ(kernelCacheSize(&size), statusOk);
        EXPECT_EQ(size, 4 * 1024 * 1024);
    }
    {
        FakeCpu cpu;  // leaf 2 whose low byte is not 1 describes nothing
        // Top leaf 3 still keeps leaf 4 out of reach, so only the rejected leaf-2 answer remains.
        cpu.maxLeaf = 3;
        cpu.leaf2[0] = 0x00490002u;
        use(cpu);
        int32_t size = -1;
        EXPECT_EQ(kernelCacheSize(&size), statusNoCacheInfo);
    }
}

size_t gLastRequest = 0;
int gMallocCalls = 0;
int gFreeCalls = 0;
void* gLastFreed = nullptr;
void* countingMalloc(size_t n)
{
    ++gMallocCalls;
    gLastRequest = n;
    return std::malloc(n);
}
void countingFree(void* p)
{
    ++gFreeCalls;
    gLastFreed = p;
    std::free(p);
}

// The guard swaps in the counting hooks and zeroes the counters. Its destructor puts back
// std::malloc and std::free (not whatever was set before), even when an ASSERT leaves the test
// early.
struct HookGuard {
    HookGuard()
    {
        gMallocCalls = gFreeCalls = 0;
        kernelMallocHook = &countingMalloc;
        kernelFreeHook = &countingFree;
    }
    ~HookGuard()
    {
        kernelMallocHook = &std::malloc;
        kernelFreeHook = &std::free;
    }
};

TEST(KernelAlloc, AlignsThroughTheHooks)
{
    HookGuard hooks;
    // Zero and negative sizes return null without reaching the hook.
    EXPECT_EQ(kernelAlloc(0), nullptr);
    EXPECT_EQ(kernelAlloc(-1), nullptr);
    EXPECT_EQ(gMallocCalls, 0);
    for (int32_t size : {1, 7, 64, 1000, 65536}) {
        void* p = kernelAlloc(size);
        ASSERT_NE(p, nullptr);
        // The request is size + 72, which is 64 bytes of alignment slack plus 8 for the stored raw
        // pointer; size 7 asks for 79.
        EXPECT_EQ(gLastRequest, size_t(size) + 72);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        void* raw = nullptr;
        // The raw pointer from the hook sits in the 8 bytes just below the aligned block. The
        // aligned block therefore starts between 8 and 71 bytes past it.
        std::memcpy(&raw, static_cast<uint8_t*>(p) - 8, sizeof(raw));
        EXPECT_GE(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(raw), 8);
        EXPECT_LE(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(raw), 71);
        // Writing the whole block lets a memory checker catch a block shorter than requested.
        std::memset(p, 0x5A, size_t(size));
        kernelFree(p);
        // kernelFree hands the hook the raw pointer, not the aligned one.
        EXPECT_EQ(gLastFreed, raw);
    }
    const int frees = gFreeCalls;
    // A null pointer is not forwarded to the free hook.
    kernelFree(nullptr);
    EXPECT_EQ(gFreeCalls, frees);
}

TEST(KernelAlloc, FailingHookGivesNull)
{
    HookGuard hooks;
    // The capture-less lambda converts to the hook's function-pointer type. HookGuard still
    // restores std::malloc on exit.
    kernelMallocHook = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(kernelAlloc(100), nullptr);
}

}  // namespace
}  // namespace qel::test
