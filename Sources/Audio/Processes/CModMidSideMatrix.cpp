#include "Audio/Processes/CModMidSideMatrix.h"

#include <cmath>

namespace qel {

namespace {
constexpr double kPi = 3.141592653589793;

// 1 at the centre, 0 at either end; pans below 0.0001 in magnitude count as centred.
void applyPan(double pan, double factor, double* first, double* second)
{
    if (std::fabs(pan) < 0.0001)
        return;
    double g = 0.5 - 0.5 * std::cos(std::fabs(pan) * kPi + kPi);
    if (pan > 0.0)
        *first = g * factor;
    else
        *second = g * factor;
}
}  // namespace

bool isAboutOne(double t) { return std::fabs(t - 1.0) <= std::fabs(t) * kNearEps + kNearEps; }

bool isAboutEqual(double s, double t) { return std::fabs(s - t) <= (std::fabs(s) + std::fabs(t)) * kNearEps; }

double roundAway(double x) { return std::round(x); }

void CMidSideMatrix::configure(const CMidSideSettings& s, bool noiseLaw)
{
    order[0] = s.swap ? 1 : 0;
    order[1] = s.swap ? 0 : 1;
    double rounded = roundAway(s.mode);
    mode = rounded >= 0.0 && rounded <= 2.0 ? int32_t(rounded) : (rounded > 2.0 ? 3 : -1);
    double q = noiseLaw ? s.stereo * 0.25 + 0.25 : s.mix;
    double cq = std::cos(kPi * q);
    double mid = 0.0;
    if (roundAway(s.midMute) == 0.0) {
        mid = (0.5 + q) * (cq + 1.0) * s.midGain;
        if (s.mid180)
            mid = -mid;
    }
    double side = 0.0;
    if (roundAway(s.sideMute) == 0.0) {
        side = s.sideGain * (1.0 - cq);
        if (s.mid180)
            side = -side;
        if (s.side180)
            side = -side;
    }
    a = b = mid;
    c = d = side;
    monoFactor = mid;
    if (mode != 0) {
        applyPan(s.midPan, mid, &a, &b);
        applyPan(s.sidePan, side, &c, &d);
    }
    if (noiseLaw) {
        double k = std::exp(q * (-0.6907755278982137) + 0.34538776394910686);
        a *= k;
        b *= k;
        c *= k;
        d *= k;
    }
    if (mode == 0) {
        kernel = isAboutOne(a) && isAboutOne(c) ? encodePlain : encodeScaled;
    } else if (mode == 1) {
        if (!isAboutEqual(a, b) || !isAboutEqual(c, d))
            kernel = decodeGeneral;
        else if (!isAboutOne(a) || !isAboutOne(c))
            kernel = decodeSymmetric;
        else
            kernel = decodePlain;
    } else {
        // Inline, and any mode outside 0 .. 2, which the parameter's range never gives.
        kernel = isAboutEqual(a, b) && isAboutEqual(c, d) ? inlineSymmetric : inlineGeneral;
    }
    active = mode != 2 || !isAboutOne(a) || !isAboutOne(b) || !isAboutOne(c) || !isAboutOne(d);
}

void CMidSideMatrix::encodePlain(const CMidSideMatrix&, const double* u, const double* v, double* o0, double* o1,
                                 int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double dd = (v[i] - u[i]) * -0.5;
        o0[i] = v[i] + dd;
        o1[i] = dd;
    }
}

void CMidSideMatrix::encodeScaled(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                  double* o1, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double dd = (v[i] - u[i]) * -0.5;
        o0[i] = (v[i] + dd) * m.a;
        o1[i] = dd * m.c;
    }
}

void CMidSideMatrix::decodePlain(const CMidSideMatrix&, const double* u, const double* v, double* o0, double* o1,
                                 int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double uu = u[i], vv = v[i];
        o0[i] = vv + uu;
        o1[i] = uu - vv;
    }
}

void CMidSideMatrix::decodeSymmetric(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                     double* o1, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double uu = u[i], vv = v[i];
        o0[i] = m.c * vv + m.a * uu;
        o1[i] = m.a * uu - m.c * vv;
    }
}

void CMidSideMatrix::decodeGeneral(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                   double* o1, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double uu = u[i], vv = v[i];
        o0[i] = m.c * vv + m.a * uu;
        o1[i] = uu * m.b - vv * m.d;
    }
}

void CMidSideMatrix::inlineSymmetric(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                     double* o1, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double dd = (v[i] - u[i]) * -0.5;
        double mid = (v[i] + dd) * m.a;
        double side = dd * m.c;
        o0[i] = mid + side;
        o1[i] = mid - side;
    }
}

void CMidSideMatrix::inlineGeneral(const CMidSideMatrix& m, const double* u, const double* v, double* o0,
                                   double* o1, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double dd = (v[i] - u[i]) * -0.5;
        double mm = v[i] + dd;
        o0[i] = m.c * dd + m.a * mm;
        o1[i] = mm * m.b - dd * m.d;
    }
}

}  // namespace qel
