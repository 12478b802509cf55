// Reference spectra of the container: synthetic curves (flat, pink-like slopes, the A, B and C weightings
// and a band-limited slope) stored as spectra of 2049 levels at 44.1 kHz and block size 4096.
#include <cmath>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTraceMacros.h"
#include "Other/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace qel {

// Levels in dB relative to a fixed offset. At 2 kHz, curve 1 gives log(2) x (-3 / ln 2) - 45 =
// -48, curve 2 gives -51 and curve 3 gives -49.5, each slope falling by its dB per octave. Curves
// 4 to 7 take 20 log10 of a weighting ratio plus a fixed offset; unknown curves give -300.
double CSpectrumContainer::referenceLevel(int32_t curve, double f) {
    const double ln2 = std::log(2.0);
    const double f2 = f * f;
    const double k2 = 12200.0 * 12200.0;
    switch (curve) {
    case 0:
        return -45.0;
    case 1:
        return std::log(f / 1000.0) * (-3.0 / ln2) - 45.0;
    case 2:
        return std::log(f / 1000.0) * (-6.0 / ln2) - 45.0;
    case 3:
        return std::log(f / 1000.0) * (-4.5 / ln2) - 45.0;
    case 4: {
        const double r = k2 * f2 * f2 /
                         ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + k2));
        return 20.0 * std::log10(r) - 43.0;
    }
    case 5: {
        const double r = k2 * f2 * f / ((f2 + 20.6 * 20.6) * std::sqrt(f2 + 158.5 * 158.5) * (f2 + k2));
        return 20.0 * std::log10(r) - 44.83;
    }
    case 6: {
        const double r = k2 * f2 / ((f2 + 20.6 * 20.6) * (f2 + k2));
        return 20.0 * std::log10(r) - 44.94;
    }
    case 7: {
        const double b2 = 11500.0 * 11500.0;
        return -4.5 * std::log2(f / 1000.0) + 20.0 * std::log10(b2 * f2 / ((f2 + b2) * (f2 + 40.0 * 40.0))) - 44.94;
    }
    default:
        return -300.0;
    }
}

CErrorTrace* CSpectrumContainer::loadReferenceSpectrum(int32_t staticSlot, int32_t curve) {
    // Without a data parameter, or for an unknown curve, nothing changes and no error is returned.
    if (paramStaticData == nullptr || curve < 0 || curve > 7) return nullptr;
    std::vector<double> levels(kReferenceLevels);
    // Level i sits at i x 44100 / 4096 Hz: level 1 near 10.77 Hz, level 2048 at 22050 Hz.
    for (int32_t i = 1; i < kReferenceLevels; ++i) levels[size_t(i)] = referenceLevel(curve, i * 44100.0 / 4096.0);
    // Index 0 at 0 Hz copies level 1, since the slopes take the logarithm of 0.
    levels[0] = levels[1];
    CSpectrumData::CAnalysis analysis;
    analysis.sampleRate = 44100.0;
    analysis.blockSize = 4096;
    analysis.accumulationMode = 2;
    analysis.windowFunction = 0;
    analysis.timeSpan = 60.0;
    CSpectrumData data;
    data.setSpectrum(analysis, levels.data(), kReferenceLevels, CString("1"), CString("C"), false);
    CByteBuffer bytes;
    if (CErrorTrace* error = data.writeToBuffer(bytes))
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    // The encoded spectrum replaces the first data item of element staticSlot.
    paramStaticData->setDataItem(staticSlot, 0, bytes);
    // The slot is switched on as well, so the loaded curve shows at once.
    if (paramStaticEnable != nullptr) {
        CUIParamValue on;
        on[0] = 1.0;
        paramStaticEnable->setValue(staticSlot, -1, on);
    }
    return nullptr;
}

}  // namespace qel
