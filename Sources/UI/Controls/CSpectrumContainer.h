// CSpectrumContainer: a view that creates and drives several spectrum views as its children, one or two per
// slot: the live slot (the parameter group the editor shows, with an optional secondary stream), an optional
// underlay slot (a second group's live spectrum, made before the live one), import slots (spectra other
// instances publish to export slots) and static slots (stored spectra in the data items of a UI parameter).
// Eight UI parameters, recognised by their child names, set the slots' colours, fill, visibility, gain shift
// and import state; the container keeps two label lists elsewhere in the editor in line, and fills static
// slots with reference curves and snapshots of the live spectrum.
//
// For the control surface's dB read-out the container names three spectra: the first (the live slot's
// primary), the second (the live slot's secondary) and the extra (the underlay slot's primary); dbDeltaAt
// compares them at one display column.
//
// Spectra are replaced through their parent's deferred release, so a handler of a spectrum never sees its
// own object freed. Threads: UI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/CVizExchange.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColorSwatch;
class CSpectrum;
class CUIParam;

struct CSpectrumSlot {
    int32_t colorIndex = 0;
    double gainShift = 0.0;
    CString groupSelector;
    bool enabled = false;
    bool filled = false;
    bool imported = false;
    bool isStatic = false;
    bool visible = true;
    CSpectrum* primary = nullptr;
    CSpectrum* secondary = nullptr;
    int32_t builtExportSlot = 0;
    int32_t exportSlot = -1;
    CString secondaryStreamName;
};

class CSpectrumContainer : public CView, public CUIParamUpdateHandler {
public:
    static constexpr int32_t kReferenceLevels = 2049;

    CSpectrumContainer();
    ~CSpectrumContainer() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;
    [[nodiscard]] virtual CErrorTrace* updateParamState(CUIParam* param);
    QEL_EVENT_PARAM_HANDLER(CSpectrumContainer, onFreeze)
    QEL_EVENT_HANDLER(CSpectrumContainer, onSpecimportListReady)
    QEL_EVENT_HANDLER(CSpectrumContainer, onSpecstaticListReady)
    QEL_EVENT_HANDLER(CSpectrumContainer, onUpdateSlotNames)

    void clearLiveSpectra();
    CSpectrum* getStaticSpectrum(int32_t index);
    bool hasLiveData(int32_t index);
    [[nodiscard]] CErrorTrace* storeLiveSpectrum(int32_t staticSlot, int32_t index);
    // Stores reference curve 0 .. 7 (flat, three slopes, A-, B-, C-weighting, a band-limited slope) in a
    // static slot; other curves do nothing.
    [[nodiscard]] CErrorTrace* loadReferenceSpectrum(int32_t staticSlot, int32_t curve);
    // The level of reference curve 0 .. 7 at frequency f (dB).
    static double referenceLevel(int32_t curve, double f);

    // --- The dB read-out's three spectra ---
    CSpectrum* getFirstSpectrum() const { return liveSlot.primary; }
    CSpectrum* getSecondSpectrum() const { return liveSlot.secondary; }
    CSpectrum* getExtraSpectrum() const { return underlaySlot.primary; }
    // The comparison spectrum (extra when it has data, else second) minus the first at display column
    // `column`; false when the first or both comparison spectra have no data.
    bool dbDeltaAt(int32_t column, double& delta);

    [[nodiscard]] CErrorTrace* updateSpectra();
    [[nodiscard]] CErrorTrace* updateSlotSpectrum(CSpectrumSlot& slot);
    [[nodiscard]] CErrorTrace* createSlotSpectrum(CSpectrum*& out, const CString& groupSelector,
                                                  const CString& streamName, const CSpectrumSlot& slot,
                                                  int32_t exportGroup, bool isStatic);
    [[nodiscard]] CErrorTrace* updateImportLabels();
    [[nodiscard]] CErrorTrace* updateStaticSlots();

    // --- The record ---
    CTarget<CColorSwatch*> colorSwatch;
    std::vector<std::unique_ptr<CSpectrumSlot>> importSlots;
    int32_t importSlotCount = 0;
    CSpectrumSlot liveSlot;
    CTarget<CObject*> importLabelList;
    CTarget<CObject*> staticLabelList;
    std::vector<std::unique_ptr<CSpectrumSlot>> staticSlots;
    CUIParam* paramImportSlots = nullptr;
    CUIParam* paramImportColor = nullptr;
    CUIParam* paramUnderlayGroup = nullptr;
    CUIParam* paramStaticColor = nullptr;
    CUIParam* paramStaticData = nullptr;
    CUIParam* paramStaticEnable = nullptr;
    CUIParam* paramStaticName = nullptr;
    CUIParam* paramStaticShift = nullptr;
    CSpectrumSlot underlaySlot;
    bool useUnderlay = false;
    CTarget<CVizExchange*> exchange;

private:
    [[nodiscard]] CErrorTrace* updateImportColors();
    [[nodiscard]] CErrorTrace* updateImportSlots();
    CString swatchColor(CColorSwatch* swatch, int32_t index);
    void releaseSpectra(CSpectrumSlot& slot);
};

}  // namespace qel
