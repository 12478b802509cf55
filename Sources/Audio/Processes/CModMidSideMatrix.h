// The mid/side matrix: the weights A, B, C, D that turn two channels into mid and side, weight and pan them
// and (inline) turn them back, with the kernel routine chosen for those weights. The module computes a matrix
// in its update from its twelve parameters and runs its kernel once per block.
//
// The kernels compute, per sample, d = (v - u) x (-0.5) (the side) and m = v + d (the mid) in exactly that
// order, so the same weights always give the same bits; the plain and symmetric kernels exist to save
// multiplications when the weights allow, and the per-sample loops test no mode.
//
// Threads: a matrix is a plain value of one module; configure and the kernels run on the audio thread.
// Cost: configure is a handful of transcendental calls; a kernel is one pass over n samples.
#pragma once
#include <cstdint>

namespace qel {

// The parameter values the matrix depends on, already read with the module's defaults.
struct CMidSideSettings {
    double mode = 0.0;      // rounded: 0 Encode, 1 Decode, 2 Inline
    double mix = 0.0;       // mid/side balance when the noise law is off
    bool swap = false;
    bool mid180 = false;
    double midGain = 1.0;
    double midMute = 0.0;   // rounded, not 0: mid factor 0
    double midPan = 0.0;
    double sideGain = 1.0;
    double sideMute = 0.0;
    double sidePan = 0.0;
    bool side180 = false;
    double stereo = 0.0;    // width when the noise law is on
};

struct CMidSideMatrix {
    using Kernel = void (*)(const CMidSideMatrix& m, const double* u, const double* v, double* out0,
                            double* out1, int32_t n);

    int32_t mode = 0;
    double a = 0.0;  // mid into the first output
    double b = 0.0;  // mid into the second output
    double c = 0.0;  // side into the first output
    double d = 0.0;  // side into the second output
    double monoFactor = 0.0;
    bool active = false;
    int32_t order[2] = {0, 1};
    Kernel kernel = nullptr;

    // Derives everything from the settings; noiseLaw selects the width law over the plain balance.
    void configure(const CMidSideSettings& s, bool noiseLaw);

    void run(const double* u, const double* v, double* out0, double* out1, int32_t n) const
    {
        kernel(*this, u, v, out0, out1, n);
    }

    static void encodePlain(const CMidSideMatrix& m, const double* u, const double* v, double* o0, double* o1,
                            int32_t n);
    static void encodeScaled(const CMidSideMatrix& m, const double* u, const double* v, double* o0, double* o1,
                             int32_t n);
    static void decodePlain(const CMidSideMatrix& m, const double* u, const double* v, double* o0, double* o1,
                            int32_t n);
    static void decodeSymmetric(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                double* o1, int32_t n);
    static void decodeGeneral(const CMidSideMatrix& m, const double* u, const double* v, double* o0, double* o1,
                              int32_t n);
    static void inlineSymmetric(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                double* o1, int32_t n);
    static void inlineGeneral(const CMidSideMatrix& m, const double* u, const double* v, double* o0, double* o1,
                              int32_t n);
};

// Nearness tests of the module (tolerance slightly above the double epsilon).
inline constexpr double kNearEps = 2.2204461e-16;
bool isAboutOne(double t);
bool isAboutEqual(double s, double t);
// x to the nearest integer, halves away from zero.
double roundAway(double x);

}  // namespace qel
