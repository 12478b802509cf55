// Element-wise operations on buffers of doubles, each run on one operation record that names its buffers,
// its length and a scalar. Every operation computes d[i] for i from 0 to count - 1 in rising order from the
// elements i of its operands, so the destination may be one of the sources; count 0 or less does nothing.
// Some operations read a scalar or a pair of weights through the a or c pointer instead of an array.
//
// Threads: a record is a plain value; any thread may run operations on buffers it owns. Cost: one pass over
// count elements, no allocation.
#pragma once
#include <cstdint>

namespace qel {

struct CDSPVectorOp {
    int32_t count = 0;
    double x = 0.0;
    double* d = nullptr;
    const double* a = nullptr;
    const double* b = nullptr;
    const double* c = nullptr;
    const double* e = nullptr;

    void copy() const;            // a[i]
    void addScalar() const;       // a[i] + x
    void addScalarRef() const;    // d[i] + *a
    void add2() const;            // a[i] + b[i]
    void addTo() const;           // d[i] + a[i]
    void add3() const;            // a[i] + b[i] + c[i]
    void add4() const;            // a[i] + b[i] + c[i] + e[i]
    void mulScalarAdd() const;    // a[i] * x + b[i]
    void mulScalarAddTo() const;  // d[i] + a[i] * x
    void sub() const;             // a[i] - b[i]
    void max2() const;            // larger of a[i], b[i]
    void maxTo() const;           // a[i] when greater than d[i], else d[i] untouched
    void max3() const;            // largest of a[i], b[i], c[i]
    void max4() const;            // largest of a[i], b[i], c[i], e[i]
    void min2() const;            // smaller of a[i], b[i]
    void min3() const;            // smallest of a[i], b[i], c[i]
    void min4() const;            // smallest of a[i], b[i], c[i], e[i]
    void lerpScalar() const;      // (a[i] - b[i]) * x + b[i]
    void weighted2() const;       // a[i] * c[0] + b[i] * c[1]
    void lerp() const;            // (a[i] - b[i]) * c[i] + b[i]
    void lerpScaled() const;      // ((a[i] - b[i]) * c[i] + b[i]) * x
    void add2Scaled() const;      // (a[i] + b[i]) * x
    void add3Scaled() const;      // (a[i] + b[i] + c[i]) * x
    void scale() const;           // a[i] * x
    void scaleInPlace() const;    // d[i] * x
    void mul() const;             // a[i] * b[i]
    void mulTo() const;           // d[i] * a[i]
    void mulAddTo() const;        // d[i] + a[i] * b[i]
    void div() const;             // a[i] / b[i]
    void abs() const;             // a[i] with its sign bit cleared
    void sqrt() const;            // square root of a[i]
    void clear() const;           // 0.0
    void fill() const;            // x
    void fillRef() const;         // *a
    void clamp() const;           // x when a[i] > x, -x when a[i] < -x, else a[i]
};

}  // namespace qel
