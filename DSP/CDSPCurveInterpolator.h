// Turns a curve given by control points (x, y), x in [0, 1], into a row of values at evenly spaced x
// positions. It walks each segment with a precomputed table of interpolation weights (Catmull-Rom or
// linear), draws straight lines between the walked points into the row (each cell is written once: where
// the curve passes over the same x range twice, the first pass wins), fills what no segment reached with a
// given value, and can average the row down by a whole step.
//
// Threads: a plain record used by one thread at a time (the editor's control surface). Cost: init
// allocates one block of 4 x steps doubles; resample allocates nothing and costs one table lookup per walking
// step plus one write per cell.
#pragma once
#include <cstdint>

namespace qel {

class CDSPCurveInterpolator {
public:
    CDSPCurveInterpolator() = default;
    CDSPCurveInterpolator(const CDSPCurveInterpolator&) = delete;
    CDSPCurveInterpolator& operator=(const CDSPCurveInterpolator&) = delete;
    ~CDSPCurveInterpolator();

    // Builds the weight table of `steps` entries; entry j belongs to t = (j + 1) / steps. With steps below 1
    // the table is empty. density = walking steps per unit of curve length and per output value.
    void init(int32_t steps, bool linear, double density);

    // Reads m points (in order) and writes (k - 1) / step + 1 values into out, which must have room for k
    // doubles when m >= 2. Output position j stands for x = j / (k - 1). Nothing is written when that count
    // is not positive or step is below 1. With m >= 2 and an empty table, every cell gets the fill value.
    void resample(const double* xs, const double* ys, int32_t m, double* out, int32_t k, double fillValue,
                  int32_t step) const;

    int32_t stepCount() const { return m_steps; }
    double density() const { return m_density; }
    // Entry j's four weights for P(i-1), P(i), P(i+1), P(i+2).
    const double* entry(int32_t j) const { return m_table + 4 * j; }

private:
    int32_t m_steps = 0;
    double m_density = 0.0;
    double* m_table = nullptr;  // pooled block of 4 x m_steps doubles
};

}  // namespace qel
