// The kernel library frame: processor identification and level choice, the dispatch entries of the public
// operations (the inverse transform has its own), aligned allocation and the cache-size query.
#include "Kernels/KernelFrame.h"
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qel {

// Stays 0 until mathKernelInit or kernelForceLevel stores a level. Entry 0 of every dispatch table
// is the level-1 variant, so calls made before initialisation run the level-1 code.
std::atomic<uint32_t> kernelLevel{0};
// kernelAlloc takes blocks from this hook, and kernelFree hands the same raw pointer to the free
// hook, so the two hooks must belong together.
KernelMallocHook kernelMallocHook = &std::malloc;
KernelFreeHook kernelFreeHook = &std::free;

namespace {

// Fills regs[0..3] with EAX, EBX, ECX and EDX for the leaf and subleaf. Off x86 all four are zero,
// so the vendor check fails and the highest leaf reads as 0.
void realCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
#else
    (void)leaf;
    (void)subleaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

// Reads the extended control register `index`, with EDX as the high half and EAX as the low half.
// Off x86 it returns 0.
uint64_t realXgetbv(uint32_t index)
{
#if defined(__x86_64__) || defined(__i386__)
    uint32_t lo = 0;
    uint32_t hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (uint64_t(hi) << 32) | lo;
#else
    (void)index;
    return 0;
#endif
}

// The default provider. kernelSetCpuProvider(nullptr) brings this one back.
const KernelCpuProvider kRealProvider{&realCpuid, &realXgetbv};
std::atomic<const KernelCpuProvider*> gProvider{&kRealProvider};

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
    // The acquire load pairs with the release store in kernelSetCpuProvider, so the installed
    // provider's function pointers are visible before they are called.
    gProvider.load(std::memory_order_acquire)->cpuid(leaf, subleaf, regs);
}

// The remembered processor information, filled by the first mathKernelInit: leaf-1 ECX in the low half,
// then a flag for a usable wide-vector state and one for the expected vendor. One atomic word, so even
// concurrent first calls only ever store the same complete value.
struct Features {
    uint32_t leaf1Ecx = 0;
    bool wideStateUsable = false;
    bool expectedVendor = false;
};
// Bit 63 marks a word as filled. A detected feature set with all-zero ECX and both flags false is
// therefore still different from the initial 0.
constexpr uint64_t kFeaturesKnown = uint64_t(1) << 63;
std::atomic<uint64_t> gFeatures{0};

uint64_t packFeatures(const Features& f)
{
    // Example: ECX = E, usable wide state and another vendor pack to bit 63 | bit 32 | E.
    return kFeaturesKnown | (uint64_t(f.wideStateUsable) << 32) | (uint64_t(f.expectedVendor) << 33) | f.leaf1Ecx;
}

Features unpackFeatures(uint64_t v)
{
    return {uint32_t(v), ((v >> 32) & 1u) != 0, ((v >> 33) & 1u) != 0};
}

bool vendorIsExpected(const uint32_t regs[4])
{
    // Leaf 0 returns the vendor string in EBX, EDX, ECX in that order, hence regs[1], regs[3],
    // regs[2]. The 12 bytes are compared without a terminator.
    char vendor[12];
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    return std::memcmp(vendor, "GenuineIntel", 12) == 0;
}

// Vendor and highest standard leaf, asked afresh (the cache paths may run before mathKernelInit).
bool askVendor(uint32_t* maxLeaf)
{
    uint32_t regs[4];
    cpuid(0, 0, regs);
    *maxLeaf = regs[0];
    return vendorIsExpected(regs);
}

Features detectFeatures()
{
    Features f;
    uint32_t regs[4];
    cpuid(0, 0, regs);
    f.expectedVendor = vendorIsExpected(regs);
    cpuid(1, 0, regs);
    f.leaf1Ecx = regs[2];
    const bool osxsave = (f.leaf1Ecx >> 27) & 1u;
    const bool avx = (f.leaf1Ecx >> 28) & 1u;
    // XGETBV is executed only when bit 27 (OSXSAVE) and bit 28 (AVX) are both set. Mask 6 then
    // requires both the SSE and the AVX state bits of XCR0.
    if (osxsave && avx) {
        const uint64_t xcr0 = gProvider.load(std::memory_order_acquire)->xgetbv(0);
        f.wideStateUsable = (xcr0 & 6u) == 6u;
    }
    return f;
}

// Cache-size record: one atomic word, status in the high half and size in the low half, so concurrent
// first queries each store the same complete value without a data race.
constexpr int64_t kCacheNotAsked = INT64_MIN;
std::atomic<int64_t> gCacheRecord{kCacheNotAsked};

// Second- and third-level cache descriptors of leaf 2, by decreasing size.
struct Descriptor {
    uint8_t code;
    int32_t size;
};
constexpr int32_t KiB = 1024;
constexpr int32_t MiB = 1024 * 1024;
// The table is ordered by decreasing size, so the first row that matches gives the largest listed
// size among the reported descriptors.
constexpr Descriptor kCacheDescriptorTable[55] = {
    {0xEC, 24 * MiB}, {0xEB, 18 * MiB}, {0x4D, 16 * MiB}, {0xEA, 12 * MiB}, {0x4C, 12 * MiB},
    {0xE4, 8 * MiB},  {0xDE, 8 * MiB},  {0x4B, 8 * MiB},  {0x47, 8 * MiB},  {0x4E, 6 * MiB},
    {0x4A, 6 * MiB},  {0xE3, 4 * MiB},  {0xDD, 4 * MiB},  {0xD8, 4 * MiB},  {0x49, 4 * MiB},
    {0x29, 4 * MiB},  {0x46, 4 * MiB},  {0x48, 3 * MiB},  {0xE2, 2 * MiB},  {0xDC, 2 * MiB},
    {0xD7, 2 * MiB},  {0xD2, 2 * MiB},  {0x25, 2 * MiB},  {0x7D, 2 * MiB},  {0x85, 2 * MiB},
    {0x45, 2 * MiB},  {0xD6, 1 * MiB},  {0xD1, 1 * MiB},  {0x23, 1 * MiB},  {0x87, 1 * MiB},
    {0x7C, 1 * MiB},  {0x78, 1 * MiB},  {0x84, 1 * MiB},  {0x44, 1 * MiB},  {0xD0, 512 * KiB},
    {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB}, {0x3E, 512 * KiB},
    {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB}, {0x3D, 384 * KiB}, {0x21, 256 * KiB},
    {0x7A, 256 * KiB}, {0x82, 256 * KiB}, {0x3C, 256 * KiB}, {0x3F, 256 * KiB}, {0x42, 256 * KiB},
    {0x3A, 192 * KiB}, {0x79, 128 * KiB}, {0x39, 128 * KiB}, {0x3B, 128 * KiB}, {0x41, 128 * KiB},
};

// Searches only the first `rows` rows, capped at 55. With rows = 18, the search stops after the 3
// MiB row. It returns 0 unless AL of leaf 2 equals 1. Registers with bit 31 set are skipped, and
// the low byte of EAX is not a descriptor, so at most 15 bytes are compared. It also returns 0
// when nothing matches.
int32_t descriptorSearch(int rows)
{
    uint32_t regs[4];
    cpuid(2, 0, regs);
    if ((regs[0] & 0xFFu) != 1u) return 0;
    uint8_t bytes[16];
    int count = 0;
    for (int r = 0; r < 4; ++r) {
        if (regs[r] & 0x80000000u) continue;
        for (int b = (r == 0 ? 1 : 0); b < 4; ++b) bytes[count++] = uint8_t(regs[r] >> (8 * b));
    }
    for (int row = 0; row < rows && row < 55; ++row) {
        for (int i = 0; i < count; ++i)
            if (bytes[i] == kCacheDescriptorTable[row].code) return kCacheDescriptorTable[row].size;
    }
    return 0;
}

}  // namespace

void kernelSetCpuProvider(const KernelCpuProvider* provider)
{
    // Only the provider changes. Features and the cache record that were already recorded stay, so
    // call kernelResetForTest to query the new provider.
    gProvider.store(provider != nullptr ? provider : &kRealProvider, std::memory_order_release);
}

void kernelResetForTest()
{
    // Clearing both words makes the next mathKernelInit and kernelCacheSize ask the provider
    // again. The level returns to the level-1 dispatch.
    gFeatures.store(0, std::memory_order_release);
    gCacheRecord.store(kCacheNotAsked, std::memory_order_release);
    kernelLevel.store(0, std::memory_order_relaxed);
}

// The level indexes the five-entry dispatch tables, so it is clamped to 4. Level 0 selects the
// level-1 variants.
void kernelForceLevel(uint32_t level) { kernelLevel.store(level <= 4 ? level : 4, std::memory_order_relaxed); }

KernelStatus mathKernelInit()
{
    uint64_t packed = gFeatures.load(std::memory_order_acquire);
    // Concurrent first calls may each detect, but each stores the same complete word.
    if ((packed & kFeaturesKnown) == 0) {
        packed = packFeatures(detectFeatures());
        gFeatures.store(packed, std::memory_order_release);
    }
    const Features f = unpackFeatures(packed);
    const bool avx = (f.leaf1Ecx >> 28) & 1u;
    uint32_t level = 0;
    KernelStatus status = statusOk;
    // Level 4 needs AVX and a usable wide state. Otherwise ECX bit 19 gives 3, bit 9 gives 2 and
    // bit 0 gives 1. Example: bit 19 set and AVX clear gives level 3. With none of these bits,
    // level 0 is stored and the status is unsupported.
    if (avx && f.wideStateUsable) level = 4;
    else if ((f.leaf1Ecx >> 19) & 1u) level = 3;
    else if ((f.leaf1Ecx >> 9) & 1u) level = 2;
    else if (f.leaf1Ecx & 1u) level = 1;
    else status = statusCpuUnsupported;
    kernelLevel.store(level, std::memory_order_relaxed);
    // For another vendor, that status replaces the level status, but the chosen level is still
    // stored.
    return f.expectedVendor ? status : statusCpuVendorOther;
}

void* kernelAlloc(int32_t size)
{
    if (size <= 0) return nullptr;
    // The 72 extra bytes cover 8 for the stored raw pointer plus up to 63 for alignment. Example:
    // raw 0x1008 gives (0x1008 + 71) & ~63 = 0x1040, and the pointer goes at 0x1038.
    void* raw = kernelMallocHook(size_t(int64_t(size) + 72));
    if (raw == nullptr) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 8 + 63) & ~uintptr_t(63);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof(raw));
    return reinterpret_cast<void*>(aligned);
}

void kernelFree(void* block)
{
    // The block must come from kernelAlloc, because the raw pointer is read from the 8 bytes
    // before it.
    if (block == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof(raw));
    kernelFreeHook(raw);
}

int32_t kernelCacheDescriptorSize(int rows)
{
    uint32_t maxLeaf = 0;
    // Returns 0 for another vendor or when leaf 2 is unavailable. The answer is not cached.
    if (!askVendor(&maxLeaf) || maxLeaf < 2) return 0;
    return descriptorSearch(rows);
}

// Returns EAX bits 26–31 of leaf 4, subleaf 0, plus one, in the range 1..64. It returns 1 when
// leaf 4 is unavailable. The vendor result is ignored here.
int32_t kernelCacheSharingCount()
{
    uint32_t maxLeaf = 0;
    askVendor(&maxLeaf);
    if (maxLeaf < 4) return 1;
    uint32_t regs[4];
    cpuid(4, 0, regs);
    return int32_t((regs[0] >> 26) & 0x3Fu) + 1;
}

KernelStatus kernelCacheSize(int32_t* size)
{
    if (size == nullptr) return statusNullPointer;
    // Only the first query asks the processor. Later calls return the same stored status and size,
    // also when the status is an error, until kernelResetForTest.
    int64_t record = gCacheRecord.load(std::memory_order_acquire);
    if (record == kCacheNotAsked) {
        uint32_t maxLeaf = 0;
        const bool expected = askVendor(&maxLeaf);
        KernelStatus status;
        uint32_t found = 0;
        if (maxLeaf < 2 || !expected) {
            status = statusCpuUnsupported;
        } else {
            if (maxLeaf >= 4) {
                // Subleaves are walked until type 0 appears, and type 2 entries are skipped. Size
                // is ways × partitions × line size × sets, and the largest is kept. Example: 16
                // ways, 1 partition, 64-byte lines and 8192 sets give 8 MiB.
                for (uint32_t sub = 0; sub < 32; ++sub) {
                    uint32_t regs[4];
                    cpuid(4, sub, regs);
                    const uint32_t type = regs[0] & 0x1Fu;
                    if (type == 0) break;
                    if (type == 2) continue;
                    const uint32_t ways = (regs[1] >> 22) + 1;
                    const uint32_t partitions = ((regs[1] >> 12) & 0x3FFu) + 1;
                    const uint32_t line = (regs[1] & 0xFFFu) + 1;
                    const uint32_t bytes = ways * partitions * line * (regs[2] + 1);
                    if (bytes > found) found = bytes;
                }
            } else {
                // Without leaf 4, the whole descriptor table is searched.
                found = uint32_t(descriptorSearch(55));
            }
            status = found == 0 ? statusNoCacheInfo : statusOk;
        }
        // Status goes in the high half and the size in the low half. An unsupported processor
        // stores size 0 with its status.
        record = (int64_t(status) << 32) | int64_t(found);
        gCacheRecord.store(record, std::memory_order_release);
    }
    *size = int32_t(uint32_t(record & 0xFFFFFFFF));
    return KernelStatus(record >> 32);
}

// Dispatch: one five-entry table per operation, entry 0 and 1 both the level-1 variant.
namespace {
using GetSizeFn = KernelStatus (*)(int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*);
using InitFn = KernelStatus (*)(FftRealSpec**, int32_t, int32_t, int32_t, uint8_t*, uint8_t*);
using ForwardFn = KernelStatus (*)(const double*, double*, const FftRealSpec*, uint8_t*);
using MulFn = KernelStatus (*)(const double*, const double*, double*, int32_t);

// Every table is indexed directly by kernelLevel, which kernelForceLevel and mathKernelInit keep
// within 0..4.
constexpr GetSizeFn kGetSize[5] = {fftRealGetSizeLevel1, fftRealGetSizeLevel1, fftRealGetSizeLevel2,
                                   fftRealGetSizeLevel3, fftRealGetSizeLevel4};
constexpr InitFn kInit[5] = {fftRealInitLevel1, fftRealInitLevel1, fftRealInitLevel2, fftRealInitLevel3,
                             fftRealInitLevel4};
constexpr ForwardFn kForward[5] = {fftRealForwardLevel1, fftRealForwardLevel1, fftRealForwardLevel2,
                                   fftRealForwardLevel3, fftRealForwardLevel4};
constexpr MulFn kMul[5] = {cplxMulLevel1, cplxMulLevel1, cplxMulLevel2, cplxMulLevel3, cplxMulLevel4};
constexpr MulFn kMulAdd[5] = {cplxMulAddLevel1, cplxMulAddLevel1, cplxMulAddLevel2, cplxMulAddLevel3,
                              cplxMulAddLevel4};
using MulPairsFn = KernelStatus (*)(const double*, const double* const*, double* const*, int32_t, int32_t, int32_t,
                                    int32_t);
constexpr MulPairsFn kMulAddPairs[5] = {cplxMulAddPairsLevel1, cplxMulAddPairsLevel1, cplxMulAddPairsLevel2,
                                        cplxMulAddPairsLevel3, cplxMulAddPairsLevel4};

// A relaxed load is enough for reading the level. It only selects which variant runs.
inline uint32_t level() { return kernelLevel.load(std::memory_order_relaxed); }
}  // namespace

KernelStatus fftRealGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* initSize,
                            int32_t* workSize)
{
    return kGetSize[level()](order, flag, hint, specSize, initSize, workSize);
}

KernelStatus fftRealInit(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                         uint8_t* initBuf)
{
    return kInit[level()](spec, order, flag, hint, specMem, initBuf);
}

KernelStatus fftRealForward(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    return kForward[level()](src, dst, spec, work);
}

KernelStatus cplxMul(const double* a, const double* b, double* d, int32_t n) { return kMul[level()](a, b, d, n); }

KernelStatus cplxMulAdd(const double* a, const double* b, double* d, int32_t n)
{
    return kMulAdd[level()](a, b, d, n);
}

KernelStatus cplxMulAddPairs(const double* a, const double* const* b, double* const* d, int32_t count,
                             int32_t first, int32_t n, int32_t fresh)
{
    return kMulAddPairs[level()](a, b, d, count, first, n, fresh);
}

}  // namespace qel
