// The signal kernel library: a double-precision real FFT of 2^order points (order 0 to 28) with a packed
// spectrum, and element-wise complex multiply and multiply-accumulate.
//
// Start-up calls mathKernelInit() once before anything else; it picks one of four implementation levels
// from the processor's features, and every public call below jumps to that level's variant. A transform
// record (FftRealSpec) is only valid at the level that built it.
//
// An FFT plan of one order: fftRealGetSize(order, fftNoScale, 1, &spec, &init, &work), allocate the three
// blocks (any alignment: the sizes include 64 bytes of slack), fftRealInit(&record, ...), release the set-up
// block. The record holds absolute pointers into its own block and cannot be moved. Transforms only read
// the record, allocate nothing when given a work buffer, and take no locks.
//
// Packed spectrum of N = 2^order doubles: p[0] = X[0], p[1] = X[N/2] (both real), then p[2k], p[2k+1] =
// Re X[k], Im X[k] for k = 1 .. N/2 - 1, with X[k] = sum x[n] exp(-2 pi i n k / N).
//
// Every operation returns a KernelStatus and writes nothing when it fails.
#pragma once
#include <cstdint>

namespace qel {

using KernelStatus = int32_t;

inline constexpr KernelStatus statusOk = 0;
inline constexpr KernelStatus statusBadLength = -6;       // a length or count below 1
inline constexpr KernelStatus statusNullPointer = -8;     // a required pointer is null
inline constexpr KernelStatus statusNoMemory = -9;        // the transform could not allocate its work buffer
inline constexpr KernelStatus statusBadOrder = -15;       // order outside 0 .. 28
inline constexpr KernelStatus statusBadFlag = -16;        // normalisation flag not one of 1, 2, 4, 8
inline constexpr KernelStatus statusBadSpec = -17;        // not a finished record of the current level
inline constexpr KernelStatus statusCpuVendorOther = 20;  // warning: another vendor; level chosen anyway
inline constexpr KernelStatus statusCpuUnsupported = 36;  // warning: no level-1 feature / cannot ask the cache
inline constexpr KernelStatus statusNoCacheInfo = 37;     // warning: no cache description found

// Normalisation flags (not bit flags: exactly one of these values).
inline constexpr int32_t fftScaleFwd = 1;   // forward result times 1/N
inline constexpr int32_t fftScaleInv = 2;   // inverse result times 1/N
inline constexpr int32_t fftScaleSqrt = 4;  // both directions times 1/sqrt(N)
inline constexpr int32_t fftNoScale = 8;    // no scaling

struct FftRealSpec;

// Identifies the processor and sets the implementation level (0 to 4). Returns statusOk,
// statusCpuVendorOther or statusCpuUnsupported; the level is set in every case.
KernelStatus mathKernelInit();

// Sizes in bytes of the record block, the set-up block (0: none needed) and the work buffer (0: none).
// `hint` is accepted and ignored.
KernelStatus fftRealGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* initSize,
                            int32_t* workSize);

// Builds the record in specMem (any alignment) and stores its address in *spec. initBuf may be null for
// orders up to 10.
KernelStatus fftRealInit(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                         uint8_t* initBuf);

// Real signal of N doubles to the packed spectrum. src may equal dst. work may be null (then the call
// allocates when the order needs a buffer).
KernelStatus fftRealForward(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work);

// Packed spectrum back to N real samples (unnormalised unless the record scales the inverse).
KernelStatus fftRealInverse(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work);

// d[i] = a[i] * b[i] over n interleaved complex elements. d may be a or b.
KernelStatus cplxMul(const double* a, const double* b, double* d, int32_t n);

// d[i] += a[i] * b[i] over n interleaved complex elements. d may be a or b.
KernelStatus cplxMulAdd(const double* a, const double* b, double* d, int32_t n);

// cplxMulAdd(a + 2 first, b[j] + 2 first, d[j] + 2 first, n) for each of `count` pairs, with the same bits,
// in one pass over a; the last `fresh` pairs (0 .. count) get cplxMul instead, their d[j] not read. No d[j]
// may overlap a, a b[k] or another d[k].
KernelStatus cplxMulAddPairs(const double* a, const double* const* b, double* const* d, int32_t count,
                             int32_t first, int32_t n, int32_t fresh);

}  // namespace qel
