// Stored spectra and the spectrum view: CSV imports, spectrum files and audio-file analyses go into the data
// item of a UI parameter element; a view loads one as its static spectrum, stores its merged live spectrum
// and writes its static one to a file. The computations are CSpectrumAnalysis's.
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTraceMacros.h"
#include "Other/CSpectrumData.h"
#include "UI/CSpectrumAnalysis.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CSpectrum.h"

namespace qel {

namespace {

const CString kStoreSource("UI/Controls/CSpectrum");

// Adds this file's source name, the line and the owner's full name (empty without an owner). A
// null error stays null, so any result can be wrapped.
CErrorTrace* ownedBy(CErrorTrace* error, CObject* owner, int32_t line) {
    if (error == nullptr) return nullptr;
    return addErrorContext(error, kStoreSource, line, owner != nullptr ? owner->getFullName() : gEmptyString);
}

// With a null parameter the bytes are built and dropped, and no error is returned.
CErrorTrace* storeLevels(const CSpectrumLevels& spectrum, CUIParam* param, int32_t element) {
    CByteBuffer bytes;
    QEL_TRY(spectrum.toDataItem(bytes));
    if (param != nullptr) param->setDataItem(element, 0, bytes);
    return nullptr;
}

// loadStaticSpectrum reverses this mapping, so the two must stay in step: fftSize is the block
// size, mode the accumulation mode and aux the window function.
CSpectrumData::CAnalysis analysisOf(const CAudioVizDataSpectrum& s) {
    CSpectrumData::CAnalysis a;
    a.sampleRate = s.sampleRate;
    a.blockSize = s.fftSize;
    a.accumulationMode = s.mode;
    a.windowFunction = s.aux;
    a.timeSpan = s.timeSpan;
    return a;
}

}  // namespace

CErrorTrace* CSpectrum::readFromCSVFile(CObject* owner, const CString& fileName, CUIParam* param, int32_t element) {
    CSpectrumLevels spectrum;
    if (CErrorTrace* error = CSpectrumAnalysis::readCSVFile(fileName, spectrum)) return ownedBy(error, owner, __LINE__);
    return ownedBy(storeLevels(spectrum, param, element), owner, __LINE__);
}

CErrorTrace* CSpectrum::readFromFile(CObject* owner, const CString& fileName, CUIParam* param, int32_t element) {
    // The payload is checked as a spectrum record before it is stored: it travels in presets afterwards.
    CByteBuffer payload;
    if (CErrorTrace* error = CSpectrumAnalysis::readSpectrumFile(fileName, payload))
        return ownedBy(error, owner, __LINE__);
    if (param != nullptr) param->setDataItem(element, 0, payload);
    return nullptr;
}

CErrorTrace* CSpectrum::writeToFile(CSpectrum* view, const CString& fileName) {
    // Only curve 0's first channel spectrum is written. A view without channel spectra writes an
    // empty spectrum with default analysis settings, not an error.
    const CSpectrumCurve& c = *view->curves[0];
    CSpectrumData data;
    if (!c.channelSpectra.empty()) {
        const CAudioVizDataSpectrum& s = *c.channelSpectra[0];
        data.setSpectrum(analysisOf(s), s.values.items(), s.valueCount, view->groupNameText, view->channelNamesText,
                         true);
    } else {
        data.setSpectrum(CSpectrumData::CAnalysis(), nullptr, 0, view->groupNameText, view->channelNamesText, true);
    }
    return ownedBy(CSpectrumAnalysis::writeSpectrumFile(fileName, data), view, __LINE__);
}

CErrorTrace* CSpectrum::storeSpectrum(CSpectrum* view, CUIParam* param, int32_t element) {
    const CSpectrumCurve& c = *view->curves[0];
    // Until a merged spectrum exists with a block size and more than one merged level, nothing is
    // stored and no error is returned; the element keeps its old data.
    if (c.merged == nullptr || c.merged->fftSize == 0 || c.mergeLevelCount <= 1) return nullptr;
    CSpectrumData data;
    data.setSpectrum(analysisOf(*c.merged), c.merged->values.items(), c.merged->valueCount, view->groupNameText,
                     view->channelNamesText, false);
    CByteBuffer bytes;
    if (CErrorTrace* error = data.writeToBuffer(bytes)) return ownedBy(error, view, __LINE__);
    if (param != nullptr) param->setDataItem(element, 0, bytes);
    return nullptr;
}

CErrorTrace* CSpectrum::loadStaticSpectrum(CSpectrum* view, CUIParam* param, int32_t element) {
    // Set to one channel first; curve 0's channel spectrum 0 then receives the stored levels.
    view->setChannelCount(1);
    CSpectrumCurve& c = *view->curves[0];
    const CByteBuffer* item = param != nullptr ? param->getDataItem(element, 0) : nullptr;
    // A null parameter or an empty item clears the static curve (hasData 0) instead of failing. An
    // item that does not read returns its error and leaves the view unchanged.
    if (item != nullptr && item->size() > 0) {
        CSpectrumData data;
        if (CErrorTrace* error = data.readFromBuffer(*item)) return ownedBy(error, view, __LINE__);
        CAudioVizDataSpectrum& s = *c.channelSpectra[0];
        CSpectrumData::CAnalysis a;
        // Sized before getSpectrum writes the levels into the values.
        s.setValueCount(data.getLevelCount());
        data.getSpectrum(a, s.values.items(), view->groupNameText, view->channelNamesText);
        s.sampleRate = a.sampleRate;
        s.fftSize = a.blockSize;
        s.mode = a.accumulationMode;
        s.aux = a.windowFunction;
        s.timeSpan = a.timeSpan;
        c.hasData[0] = 1;
        // The loaded spectrum is stamped with the view's current time.
        view->channelTimes[0] = view->getTime();
    } else {
        c.hasData[0] = 0;
    }
    // Marked changed in both branches, so a cleared curve is redrawn too.
    view->markChanged();
    return nullptr;
}

CErrorTrace* CSpectrum::analyzeAudioFile(CObject* owner, CWaveFile& file, CSpectrumProgress* progress,
                                         int32_t accumulationChoice, int32_t blockSize, int32_t windowId,
                                         double overlap, CUIParam* param, int32_t element, const bool* cancel) {
    CSpectrumLevels spectrum;
    bool produced = false;
    if (CErrorTrace* error = CSpectrumAnalysis::analyzeAudioFile(file, progress, accumulationChoice, blockSize,
                                                                 windowId, overlap, cancel, spectrum, produced))
        return ownedBy(error, owner, __LINE__);
    // An analysis that produced no spectrum leaves the element unchanged and returns no error.
    if (!produced) return nullptr;
    return ownedBy(storeLevels(spectrum, param, element), owner, __LINE__);
}

}  // namespace qel
