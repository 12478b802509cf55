// Internals of the kernel library frame: the implementation level, processor identification, the
// per-level variants behind the public dispatch entries, aligned allocation and the cache-size query.
//
// Levels: 0 = not initialised / no feature (dispatched as level 1), 1 = generic (SSE3), 2 = SSSE3,
// 3 = SSE4.1, 4 = AVX (256-bit vectors, its own translation units compiled with -mavx, never FMA).
// Every public operation has a five-entry table indexed by kernelLevel (entries 0 and 1 both level 1).
//
// Threads: mathKernelInit runs once at start-up; everything else is reentrant. The test hooks below are
// for tests only and must not race with transforms.
#pragma once
#include "Kernels/MathKernels.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qel {

// The level every dispatch entry reads (relaxed: it is set once before any other call).
extern std::atomic<uint32_t> kernelLevel;

namespace {
// The level whose variant a dispatch entry runs: 0 counts as 1. (Internal linkage: see FFTSpec.h.)
inline uint32_t kernelEffectiveLevel()
{
    uint32_t level = kernelLevel.load(std::memory_order_relaxed);
    return level == 0 ? 1u : level;
}
}  // namespace

// Processor identification. The default reads the real processor (CPUID, XGETBV); tests inject their own.
struct KernelCpuProvider {
    // Fills regs with EAX, EBX, ECX, EDX of CPUID(leaf, subleaf).
    void (*cpuid)(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
    // XCR register `index` (only called when the processor reports OSXSAVE and AVX).
    uint64_t (*xgetbv)(uint32_t index);
};

// Test hooks: replace the provider (null: the real processor), forget the remembered feature set and the
// cache-size record and set the level back to 0, or force a level so that every variant can be exercised.
void kernelSetCpuProvider(const KernelCpuProvider* provider);
void kernelResetForTest();
void kernelForceLevel(uint32_t level);

// Aligned allocation through the two hooks (malloc and free by default). kernelAlloc(size) returns a
// 64-byte aligned block of size bytes, or null for size <= 0 or when the hook fails.
using KernelMallocHook = void* (*)(size_t);
using KernelFreeHook = void (*)(void*);
extern KernelMallocHook kernelMallocHook;
extern KernelFreeHook kernelFreeHook;
void* kernelAlloc(int32_t size);
void kernelFree(void* block);

// Size in bytes of the largest data or unified cache; remembered after the first call with a valid pointer.
// statusOk, statusNullPointer, statusCpuUnsupported (size 0) or statusNoCacheInfo (size 0).
KernelStatus kernelCacheSize(int32_t* size);

// Leaf-2 descriptor search over the first `rows` rows of the descriptor table (55 rows; 43 = sizes of
// 512 KiB and more). Returns the size, or 0 when none is found or the vendor is not the expected one.
int32_t kernelCacheDescriptorSize(int rows);

// Leaf-4 sub-leaf 0 EAX bits 26-31 plus one (cores sharing the cache), or 1 when leaf 4 is not available.
int32_t kernelCacheSharingCount();

// Per-level variants of the public operations. The inverse transform's variants are defined with the
// inverse transform (fftRealInverseLevel1 .. 4) and dispatched there.
#define QEL_KERNEL_LEVEL_VARIANTS(L)                                                                         \
    KernelStatus fftRealGetSizeLevel##L(int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*);            \
    KernelStatus fftRealInitLevel##L(FftRealSpec**, int32_t, int32_t, int32_t, uint8_t*, uint8_t*);          \
    KernelStatus fftRealForwardLevel##L(const double*, double*, const FftRealSpec*, uint8_t*);               \
    KernelStatus fftRealInverseLevel##L(const double*, double*, const FftRealSpec*, uint8_t*);               \
    KernelStatus cplxMulLevel##L(const double*, const double*, double*, int32_t);                            \
    KernelStatus cplxMulAddLevel##L(const double*, const double*, double*, int32_t);                         \
    KernelStatus cplxMulAddPairsLevel##L(const double*, const double* const*, double* const*, int32_t, int32_t, \
                                         int32_t, int32_t);
QEL_KERNEL_LEVEL_VARIANTS(1)
QEL_KERNEL_LEVEL_VARIANTS(2)
QEL_KERNEL_LEVEL_VARIANTS(3)
QEL_KERNEL_LEVEL_VARIANTS(4)
#undef QEL_KERNEL_LEVEL_VARIANTS

// Vector primitives of each level (not dispatched; each level's code calls its own). Counts: doubles for
// vecZero and vecScaleInPlace, bytes for vecCopy and vecZeroBytes. Null pointer -8, count < 1 -6.
#define QEL_KERNEL_VECTOR_VARIANTS(L)                                                                        \
    KernelStatus vecCopyLevel##L(const void* src, void* dst, int32_t bytes);                                 \
    KernelStatus vecZeroLevel##L(double* dst, int32_t count);                                                \
    KernelStatus vecZeroBytesLevel##L(void* dst, int32_t bytes);                                             \
    KernelStatus vecScaleInPlaceLevel##L(double* data, int32_t count, double factor);
QEL_KERNEL_VECTOR_VARIANTS(1)
QEL_KERNEL_VECTOR_VARIANTS(2)
QEL_KERNEL_VECTOR_VARIANTS(3)
QEL_KERNEL_VECTOR_VARIANTS(4)
#undef QEL_KERNEL_VECTOR_VARIANTS

}  // namespace qel
