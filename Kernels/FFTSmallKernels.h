// Transforms of one and two points, real and complex, plain and scaled: entries 0 and 1 of the kernel
// tables of both directions (for one and two points the forward and the unnormalised inverse transform are
// the same computation). The scaled members multiply after the butterfly, never the inputs. Any entry may
// be called with dst == src. No loop, no table, no state.
#pragma once
#include <cstring>

namespace qel {
namespace {

inline void fftReal1Plain(const double* s, double* d) { std::memmove(d, s, sizeof(double)); }
inline void fftReal1Scaled(const double* s, double* d, double scale) { d[0] = s[0] * scale; }

inline void fftReal2Plain(const double* s, double* d)
{
    const double x0 = s[0], x1 = s[1];
    d[0] = x0 + x1;
    d[1] = x0 - x1;
}

inline void fftReal2Scaled(const double* s, double* d, double scale)
{
    const double x0 = s[0], x1 = s[1];
    d[0] = (x0 + x1) * scale;
    d[1] = (x0 - x1) * scale;
}

inline void fftComplex1Plain(const double* s, double* d) { std::memmove(d, s, 2 * sizeof(double)); }

inline void fftComplex1Scaled(const double* s, double* d, double scale)
{
    const double re = s[0], im = s[1];
    d[0] = re * scale;
    d[1] = im * scale;
}

inline void fftComplex2Plain(const double* s, double* d)
{
    const double r0 = s[0], i0 = s[1], r1 = s[2], i1 = s[3];
    d[0] = r0 + r1;
    d[1] = i0 + i1;
    d[2] = r0 - r1;
    d[3] = i0 - i1;
}

inline void fftComplex2Scaled(const double* s, double* d, double scale)
{
    const double r0 = s[0], i0 = s[1], r1 = s[2], i1 = s[3];
    d[0] = (r0 + r1) * scale;
    d[1] = (i0 + i1) * scale;
    d[2] = (r0 - r1) * scale;
    d[3] = (i0 - i1) * scale;
}

}  // namespace
}  // namespace qel
