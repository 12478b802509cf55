/*
 * Defines CDSPVectorOp's operations. One macro expands most of them into a loop that assigns an
 * expression over the record's fields to d[i]. The rest are written out where a scalar comes
 * through a pointer, the weights come from c, a write is conditional or a comparison chain needs a
 * temporary. Each loop runs i from 0 up to count - 1, so a count of 0 or less leaves d untouched.
 */
#include "DSP/CDSPVectorOp.h"
#include <cmath>

namespace qel {

// The loops are written element by element; the compiler vectorises them only after its run-time overlap
// checks, so results always equal the rising element order even when d overlaps a source.
#define QEL_VECOP(name, expr)                                                                                 \
    void CDSPVectorOp::name() const                                                                           \
    {                                                                                                         \
        for (int32_t i = 0; i < count; ++i)                                                                   \
            d[i] = (expr);                                                                                    \
    }

// A NaN makes every comparison false, so max2 and min2 return b[i] and clamp passes a NaN a[i]
// through.
QEL_VECOP(copy, a[i])
QEL_VECOP(addScalar, a[i] + x)
QEL_VECOP(add2, a[i] + b[i])
QEL_VECOP(addTo, d[i] + a[i])
QEL_VECOP(add3, a[i] + b[i] + c[i])
QEL_VECOP(add4, a[i] + b[i] + c[i] + e[i])
QEL_VECOP(mulScalarAdd, a[i] * x + b[i])
QEL_VECOP(mulScalarAddTo, d[i] + a[i] * x)
QEL_VECOP(sub, a[i] - b[i])
QEL_VECOP(max2, a[i] > b[i] ? a[i] : b[i])
QEL_VECOP(min2, a[i] < b[i] ? a[i] : b[i])
QEL_VECOP(lerpScalar, (a[i] - b[i]) * x + b[i])
QEL_VECOP(lerp, (a[i] - b[i]) * c[i] + b[i])
QEL_VECOP(lerpScaled, ((a[i] - b[i]) * c[i] + b[i]) * x)
QEL_VECOP(add2Scaled, (a[i] + b[i]) * x)
QEL_VECOP(add3Scaled, (a[i] + b[i] + c[i]) * x)
QEL_VECOP(scale, a[i] * x)
QEL_VECOP(scaleInPlace, d[i] * x)
QEL_VECOP(mul, a[i] * b[i])
QEL_VECOP(mulTo, d[i] * a[i])
QEL_VECOP(mulAddTo, d[i] + a[i] * b[i])
QEL_VECOP(div, a[i] / b[i])
QEL_VECOP(abs, std::fabs(a[i]))
QEL_VECOP(sqrt, std::sqrt(a[i]))
QEL_VECOP(clear, 0.0)
QEL_VECOP(fill, x)
QEL_VECOP(clamp, a[i] > x ? x : (a[i] < -x ? -x : a[i]))

#undef QEL_VECOP

void CDSPVectorOp::addScalarRef() const
{
    for (int32_t i = 0; i < count; ++i)
        d[i] = d[i] + *a;  // *a is read per element: a may point into d
}

void CDSPVectorOp::fillRef() const
{
    for (int32_t i = 0; i < count; ++i)
        d[i] = *a;
}

// c holds just two weights: c = {0.25, 0.75}, a[i] = 4 and b[i] = 8 give 1 + 6 = 7.
void CDSPVectorOp::weighted2() const
{
    for (int32_t i = 0; i < count; ++i)
        d[i] = a[i] * c[0] + b[i] * c[1];
}

// Only greater elements are written: a NaN in a[i] is never copied, and one already in d[i] stays.
void CDSPVectorOp::maxTo() const
{
    for (int32_t i = 0; i < count; ++i)
        if (a[i] > d[i])
            d[i] = a[i];
}

// The pair's result is compared with c[i] next, so a NaN passes through only from b[i], while one
// in a[i] or c[i] is skipped; the same holds for max4 and the min variants.
void CDSPVectorOp::max3() const
{
    for (int32_t i = 0; i < count; ++i) {
        double m = a[i] > b[i] ? a[i] : b[i];
        d[i] = c[i] > m ? c[i] : m;
    }
}

void CDSPVectorOp::max4() const
{
    for (int32_t i = 0; i < count; ++i) {
        double m = a[i] > b[i] ? a[i] : b[i];
        m = c[i] > m ? c[i] : m;
        d[i] = e[i] > m ? e[i] : m;
    }
}

void CDSPVectorOp::min3() const
{
    for (int32_t i = 0; i < count; ++i) {
        double m = a[i] < b[i] ? a[i] : b[i];
        d[i] = c[i] < m ? c[i] : m;
    }
}

void CDSPVectorOp::min4() const
{
    for (int32_t i = 0; i < count; ++i) {
        double m = a[i] < b[i] ? a[i] : b[i];
        m = c[i] < m ? c[i] : m;
        d[i] = e[i] < m ? e[i] : m;
    }
}

}  // namespace qel
