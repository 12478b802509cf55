#include "DSP/CDSPVectorOp.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

using namespace qel;

namespace {

constexpr int kN = 37;  // odd, so vector paths have a remainder

struct OpCase {
    const char* name;
    void (CDSPVectorOp::*op)() const;
    std::function<double(double d, double a, double b, double c, double e, double x, const double* w)> expect;
};

double A(int i) { return std::sin(i * 1.3) * 3.0; }
double B(int i) { return std::cos(i * 0.7) * 2.0 + 0.5; }
double C(int i) { return std::sin(i * 0.31 + 1.0); }
double E(int i) { return std::cos(i * 2.1) * 4.0; }
double D(int i) { return 0.25 * i - 4.0; }

const std::vector<OpCase>& cases()
{
    static const std::vector<OpCase> v = {
        {"copy", &CDSPVectorOp::copy, [](double, double a, double, double, double, double, const double*) { return a; }},
        {"addScalar", &CDSPVectorOp::addScalar, [](double, double a, double, double, double, double x, const double*) { return a + x; }},
        {"add2", &CDSPVectorOp::add2, [](double, double a, double b, double, double, double, const double*) { return a + b; }},
        {"addTo", &CDSPVectorOp::addTo, [](double d, double a, double, double, double, double, const double*) { return d + a; }},
        {"add3", &CDSPVectorOp::add3, [](double, double a, double b, double c, double, double, const double*) { return a + b + c; }},
        {"add4", &CDSPVectorOp::add4, [](double, double a, double b, double c, double e, double, const double*) { return a + b + c + e; }},
        {"mulScalarAdd", &CDSPVectorOp::mulScalarAdd, [](double, double a, double b, double, double, double x, const double*) { return a * x + b; }},
        {"mulScalarAddTo", &CDSPVectorOp::mulScalarAddTo, [](double d, double a, double, double, double, double x, const double*) { return d + a * x; }},
        {"sub", &CDSPVectorOp::sub, [](double, double a, double b, double, double, double, const double*) { return a - b; }},
        {"max2", &CDSPVectorOp::max2, [](double, double a, double b, double, double, double, const double*) { return std::max(a, b); }},
        {"maxTo", &CDSPVectorOp::maxTo, [](double d, double a, double, double, double, double, const double*) { return a > d ? a : d; }},
        {"max3", &CDSPVectorOp::max3, [](double, double a, double b, double c, double, double, const double*) { return std::max({a, b, c}); }},
        {"max4", &CDSPVectorOp::max4, [](double, double a, double b, double c, double e, double, const double*) { return std::max({a, b, c, e}); }},
        {"min2", &CDSPVectorOp::min2, [](double, double a, double b, double, double, double, const double*) { return std::min(a, b); }},
        {"min3", &CDSPVectorOp::min3, [](double, double a, double b, double c, double, double, const double*) { return std::min({a, b, c}); }},
        {"min4", &CDSPVectorOp::min4, [](double, double a, double b, double c, double e, double, const double*) { return std::min({a, b, c, e}); }},
        {"lerpScalar", &CDSPVectorOp::lerpScalar, [](double, double a, double b, double, double, double x, const double*) { return (a - b) * x + b; }},
        {"lerp", &CDSPVectorOp::lerp, [](double, double a, double b, double c, double, double, const double*) { return (a - b) * c + b; }},
        {"lerpScaled", &CDSPVectorOp::lerpScaled, [](double, double a, double b, double c, double, double x, const double*) { return ((a - b) * c + b) * x; }},
        {"add2Scaled", &CDSPVectorOp::add2Scaled, [](double, double a, double b, double, double, double x, const double*) { return (a + b) * x; }},
        {"add3Scaled", &CDSPVectorOp::add3Scaled, [](double, double a, double b, double c, double, double x, const double*) { return (a + b + c) * x; }},
        {"scale", &CDSPVectorOp::scale, [](double, double a, double, double, double, double x, const double*) { return a * x; }},
        {"scaleInPlace", &CDSPVectorOp::scaleInPlace, [](double d, double, double, double, double, double x, const double*) { return d * x; }},
        {"mul", &CDSPVectorOp::mul, [](double, double a, double b, double, double, double, const double*) { return a * b; }},
        {"mulTo", &CDSPVectorOp::mulTo, [](double d, double a, double, double, double, double, const double*) { return d * a; }},
        {"mulAddTo", &CDSPVectorOp::mulAddTo, [](double d, double a, double b, double, double, double, const double*) { return d + a * b; }},
        {"div", &CDSPVectorOp::div, [](double, double a, double b, double, double, double, const double*) { return a / b; }},
        {"abs", &CDSPVectorOp::abs, [](double, double a, double, double, double, double, const double*) { return std::fabs(a); }},
        {"sqrt", &CDSPVectorOp::sqrt, [](double, double a, double, double, double, double, const double*) { return std::sqrt(std::fabs(a)); }},
        {"clear", &CDSPVectorOp::clear, [](double, double, double, double, double, double, const double*) { return 0.0; }},
        {"fill", &CDSPVectorOp::fill, [](double, double, double, double, double, double x, const double*) { return x; }},
        {"clamp", &CDSPVectorOp::clamp, [](double, double a, double, double, double, double x, const double*) { return a > x ? x : (a < -x ? -x : a); }},
    };
    return v;
}

}  // namespace

TEST(CDSPVectorOp, EveryOperationMatchesItsElementFormula)
{
    std::vector<double> a(kN), b(kN), c(kN), e(kN), d(kN);
    for (const OpCase& oc : cases()) {
        for (int i = 0; i < kN; ++i) {
            a[i] = A(i), b[i] = B(i), c[i] = C(i), e[i] = E(i), d[i] = D(i);
            if (std::string(oc.name) == "sqrt")
                a[i] = std::fabs(a[i]);
        }
        CDSPVectorOp op{kN, 1.75, d.data(), a.data(), b.data(), c.data(), e.data()};
        (op.*oc.op)();
        for (int i = 0; i < kN; ++i)
            ASSERT_EQ(d[i], oc.expect(D(i), a[i], B(i), C(i), E(i), 1.75, nullptr)) << oc.name << " " << i;
    }
}

TEST(CDSPVectorOp, ScalarAndWeightsReadThroughPointers)
{
    std::vector<double> a(kN), b(kN), d(kN, 1.0);
    for (int i = 0; i < kN; ++i)
        a[i] = A(i), b[i] = B(i);
    double s = 2.5, w[2] = {0.25, 0.75};
    CDSPVectorOp add{kN, 0.0, d.data(), &s};
    add.addScalarRef();
    for (double v : d)
        EXPECT_EQ(v, 3.5);
    CDSPVectorOp fill{kN, 0.0, d.data(), &s};
    fill.fillRef();
    for (double v : d)
        EXPECT_EQ(v, 2.5);
    CDSPVectorOp wt{kN, 0.0, d.data(), a.data(), b.data(), w};
    wt.weighted2();
    for (int i = 0; i < kN; ++i)
        EXPECT_EQ(d[i], a[i] * 0.25 + b[i] * 0.75);
}

TEST(CDSPVectorOp, NonPositiveCountTouchesNothing)
{
    for (int count : {0, -1, -100}) {
        for (const OpCase& oc : cases()) {
            std::vector<double> a(4, 1.0), d(4, 7.0);
            CDSPVectorOp op{count, 3.0, d.data(), a.data(), a.data(), a.data(), a.data()};
            (op.*oc.op)();
            for (double v : d)
                ASSERT_EQ(v, 7.0) << oc.name;
        }
    }
}

TEST(CDSPVectorOp, DestinationMayBeTheSource)
{
    for (const OpCase& oc : cases()) {
        std::vector<double> sep(kN), in(kN), b(kN), c(kN), e(kN);
        for (int i = 0; i < kN; ++i)
            in[i] = std::fabs(A(i)) + 0.1, b[i] = B(i), c[i] = C(i), e[i] = E(i), sep[i] = in[i];
        std::vector<double> out(in);  // d starts equal to a, as in the in-place call
        CDSPVectorOp separate{kN, 0.5, out.data(), sep.data(), b.data(), c.data(), e.data()};
        (separate.*oc.op)();
        CDSPVectorOp inPlace{kN, 0.5, in.data(), in.data(), b.data(), c.data(), e.data()};
        (inPlace.*oc.op)();
        EXPECT_EQ(in, out) << oc.name;
    }
}

TEST(CDSPVectorOp, ClampMapsToTheRange)
{
    double a[3] = {2.0, 0.5, -3.0}, d[3];
    CDSPVectorOp op{3, 1.0, d, a};
    op.clamp();
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(d[1], 0.5);
    EXPECT_EQ(d[2], -1.0);
}
