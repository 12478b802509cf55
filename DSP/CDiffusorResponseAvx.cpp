// The band loops of a diffusor response compiled for AVX (see CDiffusorBandBodies.h); run on processors at
// kernel level 4.
#include "DSP/CDiffusorBandBodies.h"
#include "DSP/CDiffusorResponse.h"

namespace qel {

void diffusorShapeBandAvx(double* o, int32_t n, int32_t type, double dryMix, double energy)
{
    shapeBandBody(o, n, type, dryMix, energy);
}

void diffusorBandFilterAvx(const double coef[5], const double* o, int32_t n, int32_t tail, double* response)
{
    bandFilterBody(coef, o, n, tail, response);
}

}  // namespace qel
