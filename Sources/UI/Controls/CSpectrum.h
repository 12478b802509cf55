// CSpectrum: a view that draws a magnitude spectrum over a logarithmic frequency axis, as a line, optionally
// filled below. Live, it listens to one visualisation stream and keeps the latest spectrum of each channel
// (group mode, "export-slot" -1: the channels of the channel list, matched by their decimal numbers; export
// mode: the channels of one export slot); static, it shows the one stored spectrum that
// loadStaticSpectrum took from a UI parameter's data item. Curve 0 merges the channels and makes the display
// points (CSpectrumCurve) from the view's settings, geometry and the two range objects.
//
// Order: init registers the listener, the expiry timer and the setting parameters; initChilds resolves the
// colour, the lists and the ranges. Records, events and parameter changes only mark the curves; preparePaint
// (UI thread, once per frame) recomputes them and fills the fill and line records, and paint (render
// workers) only draws those records. Frozen (a "freeze" with "state" false), the view ignores records and
// defers clears until it resumes.
//
// Files: CSpectrum.cpp (phases, records, expiry, drawing), CSpectrumStore.cpp (moving spectra between data
// items, files, analyses and the view).
//
// Threads: UI thread, except paint. No lock of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/CVizExchange.h"
#include "Core/CTarget.h"
#include "UI/CBitmapEffect.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColor;
class CColorSwatch;
class CMinMax;
class CParamGroupSelector;
class CSpectrumProgress;
class CUIParam;
class CValueList;
class CWaveFile;

class CSpectrum : public CView, public CUIParamUpdateHandler, public CVizListener {
public:
    // Records name channels and streams by index; indexes beyond these are ignored, not grown into.
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kMaxStreams = 256;

    CSpectrum();
    ~CSpectrum() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    bool preparePaint() override;

    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    // CVizListener.
    void onVizReset() override { clearData(); }
    void onVizDataArrived(const CString& stream, const CAudioVizData& record) override { onVizData(stream, record); }

    virtual void clearData();
    virtual void onVizData(const CString& stream, const CAudioVizData& record);
    QEL_ATTR_HANDLER(CSpectrum, attrColorIndex)
    QEL_ATTR_HANDLER(CSpectrum, attrIsFilled)
    QEL_ATTR_HANDLER(CSpectrum, attrIsImported)
    QEL_ATTR_HANDLER(CSpectrum, attrGainShift)
    QEL_EVENT_HANDLER(CSpectrum, onAudioChannelListUpdate)
    QEL_EVENT_HANDLER(CSpectrum, onAudioChannelNamesUpdate)
    QEL_EVENT_HANDLER(CSpectrum, onAudioGroupNameUpdate)
    QEL_EVENT_PARAM_HANDLER(CSpectrum, onFreeze)
    QEL_EVENT_HANDLER(CSpectrum, onGroupChange)
    QEL_EVENT_HANDLER(CSpectrum, onMinMaxUpdate)
    QEL_EVENT_HANDLER(CSpectrum, onMinMaxFreqUpdate)
    QEL_EVENT_HANDLER(CSpectrum, onUpdateTimer)

    // True when curve 0 has a flagged channel and a merged spectrum of a block size above 0.
    bool hasData();
    // Sizes curve 0's channel slots; new ones are empty, unflagged, time 0.
    void setChannelCount(int32_t n);
    // Fills a curve's geometry and ranges from the view (and, beyond curve 0, curve 0's settings).
    void updateCurveRange(CSpectrumCurve& curve);
    // The level (dB) that curve 0's display point of visible column `column` stands for; -300 outside.
    double levelAtColumn(int32_t column) const;
    // The view's channel count (curve 0's slots).
    int32_t getChannelCount() const { return int32_t(curves[0]->channelSpectra.size()); }

    // --- Stored spectra (CSpectrumStore.cpp); failures carry the owner's context line ---
    [[nodiscard]] static CErrorTrace* readFromCSVFile(CObject* owner, const CString& fileName, CUIParam* param,
                                                      int32_t element);
    [[nodiscard]] static CErrorTrace* readFromFile(CObject* owner, const CString& fileName, CUIParam* param,
                                                   int32_t element);
    [[nodiscard]] static CErrorTrace* writeToFile(CSpectrum* view, const CString& fileName);
    [[nodiscard]] static CErrorTrace* storeSpectrum(CSpectrum* view, CUIParam* param, int32_t element);
    [[nodiscard]] static CErrorTrace* loadStaticSpectrum(CSpectrum* view, CUIParam* param, int32_t element);
    [[nodiscard]] static CErrorTrace* analyzeAudioFile(CObject* owner, CWaveFile& file, CSpectrumProgress* progress,
                                                       int32_t accumulationChoice, int32_t blockSize,
                                                       int32_t windowId, double overlap, CUIParam* param,
                                                       int32_t element, const bool* cancel);

    // --- The record ---
    CTarget<CValueList*> channelList;
    CTarget<CValueList*> channelNamesList;
    CTarget<CValueList*> groupNameList;
    CString channelNamesText;
    CTarget<CColorSwatch*> colorSwatch;
    double inactiveTimeout = 0.0;
    int32_t exportSlot = 0;
    int32_t exportGroup = 0;
    // The button of the last "freeze", by name: it may be gone when the view reaches for it again.
    CString freezeSourceName;
    CColor* curveColor = nullptr;
    CBitmapEffect records[2];
    int32_t recordCount = 0;
    CString groupNameText;
    bool pendingClear = false;
    bool filled = false;
    bool antialias = false;
    bool frozen = false;
    bool imported = false;
    bool importedState = false;
    bool secondary = false;
    bool isStatic = false;
    bool staticFilled = false;
    std::vector<double> channelTimes;
    std::vector<double> streamTimes;
    CTarget<CMinMax*> levelRange;
    CTarget<CMinMax*> frequencyRange;
    bool layoutChanged = false;
    bool needsRecompute = false;
    CTarget<CParamGroupSelector*> groupSelector;
    std::vector<std::unique_ptr<CSpectrumCurve>> curves;
    CColor* fillOpacity = nullptr;
    CColor* lineOpacity = nullptr;
    CColor* secondaryOpacity = nullptr;
    CUIParam* paramFilledDisplay = nullptr;
    CUIParam* paramStaticFilledDisplay = nullptr;
    CUIParam* paramSlope = nullptr;
    CUIParam* paramSmoothing = nullptr;
    CUIParam* paramOffset = nullptr;
    CUIParam* paramAlign0dB = nullptr;
    CUIParam* paramAntialias = nullptr;
    CObject* updateTimer = nullptr;
    CTarget<CVizExchange*> exchange;
    CString vizName;

private:
    bool isGroupMode() const { return exportSlot == -1; }
    void markChanged();
    CColor* lookUpColor(const CString& name);
    void updateCurveColor();
    [[nodiscard]] CErrorTrace* releaseFreezeSource();
};

}  // namespace qel
