// The analysis windows. Cosines come from a rotation recurrence (c += a*c - b*s with a = 2 sin^2(t/2),
// b = sin t), whose error grows about linearly with the step count instead of with its square over sin t as
// the plain two-term recurrence does; each half is mirrored from the first, so no run exceeds N/2 steps.
#include <cmath>
#include <vector>

#include "UI/CSpectrumAnalysis.h"

namespace qel {

namespace {

// c[k] = cos(k * t), s[k] = sin(k * t) for k = 0 .. count-1.
void rotate(double t, int32_t count, double* c, double* s) {
    const double half = std::sin(0.5 * t);
    const double a = 2.0 * half * half, b = std::sin(t);
    double cv = 1.0, sv = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        c[k] = cv;
        s[k] = sv;
        const double nc = cv - (a * cv + b * sv);
        const double ns = sv - (a * sv - b * cv);
        cv = nc;
        sv = ns;
    }
}

}  // namespace

void makeWindowFunction(int32_t id, double* table, int32_t n) {
    if (n <= 0) return;
    const double pi = 3.14159265358979323846;
    const int32_t half = n / 2 + 1;  // k = 0 .. n/2; the rest mirrors k -> n - k
    const size_t count = size_t(half);
    std::vector<double> c1(count), s1(count), c2(count), s2(count), c3(count), s3(count);
    auto mirrored = [&](const std::vector<double>& v, int32_t i) { return i < half ? v[size_t(i)] : v[size_t(n - i)]; };
    if (id == 3) {
        // sin(pi k / n) for k = 1 .. n; k = n is exactly 0 by the mirror (sin(pi (n - k) / n)).
        rotate(pi / n, half, c1.data(), s1.data());
        const double scale = 1.854082169738002 / n;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = i + 1;
            const double s = k == n ? 0.0 : mirrored(s1, k);
            table[i] = scale * std::sqrt(std::fabs(s));
        }
        return;
    }
    rotate(2.0 * pi / n, half, c1.data(), s1.data());
    if (id != 0) rotate(4.0 * pi / n, half, c2.data(), s2.data());
    if (id == 2) rotate(6.0 * pi / n, half, c3.data(), s3.data());
    for (int32_t i = 0; i < n; ++i) {
        const double a = mirrored(c1, i);
        switch (id) {
        case 0: table[i] = (1.4142135623730951 / n) * (1.0 - a); break;
        case 1: table[i] = (3.3671751485073687 / n) * (0.42 - 0.5 * a + 0.08 * mirrored(c2, i)); break;
        case 2: {
            const double v = 0.355768 - 0.487396 * a + 0.144232 * mirrored(c2, i) - 0.012604 * mirrored(c3, i);
            table[i] = (5.527964235380254 / n) * v * v;
            break;
        }
        default: table[i] = (2.82842712474619 / n) * (0.42 - 0.5 * a + 0.08 * mirrored(c2, i)); break;
        }
    }
}

}  // namespace qel
