// The four-band response loops compiled for AVX2 (see CDiffusorLanes.h): its 256-bit integer operations
// make the noise of two samples in one run of steps; the floating-point operations are those of the AVX
// variant, so both agree bit for bit.
#include "DSP/CDiffusorLanes.h"
#include "DSP/CDiffusorResponse.h"

namespace qel {

bool diffusorBandsR1Avx2(const CDiffusorSettings& st, double* response, int32_t m)
{
    return bandsR1Lanes(st, response, m);
}

}  // namespace qel
