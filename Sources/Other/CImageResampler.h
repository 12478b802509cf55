// CImageResampler: scales 8-bit interleaved pixels (1 to 4 channels) by separable windowed-sinc filtering
// with a Lanczos window: down the columns, then along the rows, in single-precision floats, rounded back to
// bytes. When shrinking, the kernel is stretched by the step; samples beyond the edges repeat the edge.
//
// Source positions count in source pixels with pixel k's centre at k. Per direction, step v and start p:
// v < 0 uses step -v from p exactly; v = 0 uses source count / output count, centred (start
// p + step/2 - 0.5); v > 0 uses step v, centred likewise.
//
// Kernel weights are tabulated per 1/1000 of a source pixel, a set made when a position first needs it, and
// kept with the position tables and work buffers in the object, so scaling many layers by the same ratio
// recomputes only positions for new sizes. The table holds only the sets in use (at most one per output
// position), so a wide kernel for a few output pixels costs little; a table past kMaxTableFloats is
// refused. One thread uses an object at a time (the image layer hands out idle ones); buffers only grow
// and are freed with the object. Work per call: (taps x channels) multiply-adds per intermediate and
// output sample, in batches of output rows sized to about 5.5 MB of working set.
#pragma once
#include <cstdint>

namespace qel {

struct CResampleParams {
    int32_t sourceStride = 0;       // 0 or less: source width * channels
    int32_t destinationStride = 0;  // 0 or less: output width * channels
    double xStep = 0.0;
    double yStep = 0.0;
    double xStart = 0.0;
    double yStart = 0.0;
    double radius = 3.0;            // Lanczos order: lobes on each side (at least 2)
};

// A growable float block, 16-byte aligned, from the pool.
struct CFloatBlock {
    float* data = nullptr;
    int64_t capacity = 0;

    CFloatBlock() = default;
    CFloatBlock(const CFloatBlock&) = delete;
    CFloatBlock& operator=(const CFloatBlock&) = delete;
    ~CFloatBlock();
    // Grows to at least n floats (contents not kept); returns whether the block moved.
    bool reserve(int64_t n);
};

class CResampleKernel {
public:
    static constexpr int32_t kResolution = 1000;
    // The most floats the weight sets of one kernel may take (32 MB).
    static constexpr int64_t kMaxTableFloats = int64_t(8) << 20;

    // Returns whether anything changed (and then forgets every weight set).
    bool setup(int32_t channels, double radius, double step);
    // Makes room for the sets of `positions` more output positions, so that no set handed out afterwards
    // moves until the next call; when the table has to start over every set is forgotten and generation
    // bumped. False when the table would pass kMaxTableFloats.
    bool reserveSets(int64_t positions);
    // The weight set for a fraction 0 <= f < 1: taps x channels floats (rounded up to a multiple of 4),
    // tap j's weight repeated for each channel. Null when no room is left (see reserveSets).
    const float* getWeights(double fraction);
    // Fills the first taps floats of set for x = 1 - fraction (see the .cpp).
    void computeWeights(float* set, double x) const;

    int32_t taps = 0;          // 2 * half
    double piD = 0.0;          // pi * d, d = 1 / step when shrinking, else 1
    double piDOverR = 0.0;
    double support = 0.0;      // R / d
    int32_t half = 0;          // ceil(R / d): taps on each side
    int32_t setLength = 0;
    int32_t channels = 0;
    int32_t generation = 0;    // bumped by every setup that changed something and every table restart

private:
    // Forgets every set; the next sets go to slot 0 on.
    void forgetSets();

    CFloatBlock sets;          // slotCapacity slots of setLength floats
    int16_t slotOf[kResolution + 1] = {};  // the slot of each tabulated fraction, -1 none
    int32_t usedSlots = 0;
    int32_t slotCapacity = 0;
    double cachedRadius = 0.0;
    double cachedStep = 0.0;
    int32_t cachedChannels = 0;
};

class CResamplePositions {
public:
    struct CEntry {
        const float* weights;
        int32_t paddedIndex;   // first tap's index in the padded line
    };

    ~CResamplePositions();
    // Builds (or keeps) one entry per output sample; false when the margins would be absurd.
    bool build(int32_t sourceCount, int32_t outputCount, CResampleKernel& kernel, double start, double step);
    void invalidate() { cachedSourceCount = 0; }

    int32_t leadingMargin = 0;
    int32_t trailingMargin = 0;
    CEntry* entries = nullptr;
    int32_t capacity = 0;

private:
    int32_t cachedSourceCount = 0;
    int32_t cachedOutputCount = 0;
    double cachedStart = 0.0;
    double cachedStep = 0.0;
    const CResampleKernel* cachedKernel = nullptr;
    int32_t cachedGeneration = -1;
};

class CImageResampler {
public:
    CImageResampler() = default;
    CImageResampler(const CImageResampler&) = delete;
    CImageResampler& operator=(const CImageResampler&) = delete;

    // Returns the output height, or 0 when refused (negative source size, output size 0 or less, null or
    // equal pointers, channels outside 1..4, radius below 2, or non-finite steps and starts); a refused
    // call writes nothing. A source of width or height 0 gives all-zero output rows.
    int32_t resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                     int32_t outputWidth, int32_t outputHeight, int32_t channels,
                     const CResampleParams* params = nullptr);

    // Dot product of the 2-channel path: taps weights against interleaved samples, both channels.
    static void filterColumn2(const float* weights, const float* samples, int32_t taps, float* out);
    static void filterRow2(const float* weights, const float* samples, int32_t taps, float* out);

    CImageResampler* next = nullptr;  // link in the image layer's idle list

private:
    CFloatBlock rowBuffer;
    CFloatBlock columnBuffer;
    CResampleKernel verticalKernel;
    CResampleKernel horizontalKernel;
    CResamplePositions verticalPositions;
    CResamplePositions horizontalPositions;
};

}  // namespace qel
