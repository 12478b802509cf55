#include "DSP/CDSPCurveInterpolator.h"
#include "Core/CPoolAllocator.h"
#include <cmath>

namespace qel {

namespace {

constexpr double kEmpty = 1e30;       // marks a cell that no segment has written yet
constexpr double kEmptyLimit = 1e29;  // a cell counts as empty while above this

bool isEmpty(double v) { return v > kEmptyLimit; }

// Nearest integer, halves away from zero, kept far inside the int64 range so that points far outside
// [0, 1] (a Catmull-Rom overshoot of wild input) still give a cell that is simply off the row.
int64_t cellOf(double v)
{
    if (!(v > -1e15))
        return -1000000000000000LL;
    if (v > 1e15)
        return 1000000000000000LL;
    return static_cast<int64_t>(std::round(v));
}

}  // namespace

CDSPCurveInterpolator::~CDSPCurveInterpolator()
{
    poolFree(m_table);
}

void CDSPCurveInterpolator::init(int32_t steps, bool linear, double density)
{
    m_steps = steps;
    m_density = density;
    poolFree(m_table);
    m_table = nullptr;
    if (steps < 1)
        return;
    m_table = static_cast<double*>(poolAllocate(sizeof(double) * 4 * static_cast<size_t>(steps)));
    for (int32_t j = 0; j < steps; ++j) {
        double t = static_cast<double>(j + 1) / steps;
        double* w = m_table + 4 * j;
        if (linear) {
            w[0] = 0.0;
            w[1] = 1.0 - t;
            w[2] = t;
            w[3] = 0.0;
        } else {
            double t2 = t * t, t3 = t2 * t;
            w[0] = -0.5 * t3 + t2 - 0.5 * t;
            w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
            w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
            w[3] = 0.5 * t3 - 0.5 * t2;
        }
    }
}

void CDSPCurveInterpolator::resample(const double* xs, const double* ys, int32_t m, double* out, int32_t k,
                                     double fillValue, int32_t step) const
{
    if (step < 1)
        return;
    int32_t a = (k - 1) / step;
    if (a < 0 || k < 1)
        return;
    if (m <= 0 || m == 1) {
        double v = m == 1 ? ys[0] : 0.0;
        for (int32_t j = 0; j <= a; ++j)
            out[j] = v;
        return;
    }

    for (int32_t j = 0; j < k; ++j)
        out[j] = kEmpty;
    const double span = static_cast<double>(k - 1);

    // Draws the line from (xq, yq) to (xr, yr), writing only empty cells; the end cell of a step that
    // spans several cells is left to the next step.
    auto draw = [&](double xq, double yq, double xr, double yr) {
        double Xq = xq * span, Xr = xr * span;
        int64_t u = cellOf(Xq), v = cellOf(Xr);
        if (u == v) {
            if (u >= 0 && u < k && isEmpty(out[u]))
                out[u] = yr;
            return;
        }
        double XL = Xq, yL = yq, XR = Xr, yR = yr;
        if (Xr < Xq) {
            XL = Xr, yL = yr, XR = Xq, yR = yq;
        }
        int64_t lo = u < v ? u : v, hi = u < v ? v : u;
        if (lo < 0)
            lo = 0;
        if (hi > k)
            hi = k;
        // Product before quotient, per cell: a precomputed slope would round differently.
        const double rise = yR - yL, run = XR - XL;
        for (int64_t j = lo; j < hi; ++j)
            if (isEmpty(out[j]))
                out[j] = yL + ((static_cast<double>(j) - XL) * rise) / run;
    };

    auto px = [&](int32_t i) { return xs[i < 0 ? 0 : (i >= m ? m - 1 : i)]; };
    auto py = [&](int32_t i) { return ys[i < 0 ? 0 : (i >= m ? m - 1 : i)]; };

    double qx = xs[0], qy = ys[0];
    const int32_t n = m_steps;
    for (int32_t i = 0; i + 1 < m; ++i) {
        double dx = xs[i + 1] - xs[i], dy = ys[i + 1] - ys[i];
        double len = std::sqrt(dx * dx + dy * dy);
        double sReal = std::round(m_density * k * len);
        int64_t s = sReal > 2e9 ? int64_t(2000000000) : static_cast<int64_t>(sReal);
        if (n < 1)
            continue;  // no table: nothing can be walked, the fill value covers the row

        auto walk = [&](double p) {
            int64_t e = static_cast<int64_t>(std::round(p)) - 1;
            if (e < 0)
                e = 0;
            if (e >= n)
                e = n - 1;
            const double* w = m_table + 4 * e;
            double x = w[0] * px(i - 1) + w[1] * px(i) + w[2] * px(i + 1) + w[3] * px(i + 2);
            double y = w[0] * py(i - 1) + w[1] * py(i) + w[2] * py(i + 1) + w[3] * py(i + 2);
            draw(qx, qy, x, y);
            qx = x;
            qy = y;
        };

        if (s < 2) {
            walk(static_cast<double>(n));
        } else if (s >= n) {
            for (int32_t p = 1; p <= n; ++p)
                walk(static_cast<double>(p));
        } else {
            double inc = static_cast<double>(n) / static_cast<double>(s), p = 0.0;
            for (int64_t j = 0; j < s; ++j) {
                p += inc;
                walk(p);
            }
        }
    }

    int64_t last = cellOf(xs[m - 1] * span);
    if (last >= 0 && last < k && isEmpty(out[last]))
        out[last] = ys[m - 1];
    for (int32_t j = 0; j < k; ++j)
        if (isEmpty(out[j]))
            out[j] = fillValue;

    if (step >= 2) {
        const int32_t h = (step + 1) / 2, l = step - h;
        double first = l * out[0];
        for (int32_t j = 0; j < h && j < k; ++j)
            first += out[j];
        double lastSum = l * out[k - 1];
        for (int32_t j = 0; j < h && k - 1 - j >= 0; ++j)
            lastSum += out[k - 1 - j];
        out[0] = first / step;
        for (int32_t q = 1; q < a; ++q) {
            double sum = 0.0;
            for (int32_t j = 0; j < step; ++j)
                sum += out[h + (q - 1) * step + j];
            out[q] = sum / step;
        }
        out[a] = lastSum / step;
    }
}

}  // namespace qel
