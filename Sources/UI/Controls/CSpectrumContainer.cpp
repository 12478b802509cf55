// The spectrum container: set-up, the eight parameters, slot spectra, freezing and the dB read-out.
#include "UI/Controls/CSpectrumContainer.h"

#include <algorithm>
#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListAudio.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CSpectrum.h"

namespace qel {

namespace {

double valueOf(CUIParam* param, int32_t element, int32_t group = -1) {
    return param != nullptr ? param->getValue(element, group)[0] : 0.0;
}

// A value text read as a number; 0 when it is none.
double numberOfText(const CString& text) {
    bool ok = false;
    const double v = text.isWide ? parseDoubleWide(text.wideText(), &ok) : parseDouble(text.narrowText(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

}  // namespace

CSpectrumContainer::CSpectrumContainer() = default;
CSpectrumContainer::~CSpectrumContainer() = default;

CObject* CSpectrumContainer::create() { return createObject<CSpectrumContainer>(); }

// Registers four handlers. Each event name is paired elsewhere in this file: "update-slot-names"
// receives the exchange's "export-slot-names-changed" notice, and the two list-ready names are
// used when a label list cannot be resolved during init.
void CSpectrumContainer::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventParamHandler(CString("freeze"), &onFreezeThunk);
    meta->addEventHandler(CString("specimport-list-ready"), &onSpecimportListReadyThunk);
    meta->addEventHandler(CString("specstatic-list-ready"), &onSpecstaticListReadyThunk);
    meta->addEventHandler(CString("update-slot-names"), &onUpdateSlotNamesThunk);
}

// Runs CView::init first. Import slots start at the "import-slot-count" attribute and can grow
// later in updateImportSlots. Static slots are built here but only get spectra in
// updateStaticSlots.
CErrorTrace* CSpectrumContainer::init() {
    if (CErrorTrace* error = CView::init()) return QEL_PASS_IN(error, this);
    colorSwatch.bind(this, gEmptyString, gEmptyString, nullptr, CString("color-swatch"));
    colorSwatch.isRequired = true;
    importSlotCount = getAttrInt("import-slot-count");
    importSlots.clear();
    for (int32_t i = 0; i < importSlotCount; ++i) importSlots.push_back(std::make_unique<CSpectrumSlot>());
    useUnderlay = getAttrBool("use-underlay");

    // The exchange is bound by name and marked required. When it resolves, the container hears
    // about renamed export slots and re-reads the slot parameter through onUpdateSlotNames.
    exchange.bind(this, CString("ui.viz-exchange"), gEmptyString, nullptr, gEmptyString);
    exchange.isRequired = true;
    if (CVizExchange* x = exchange.getChecked())
        listenObject(x->getFullName(), CString("export-slot-names-changed"), CString("update-slot-names"));

    // The live slot is always enabled. A non-empty "viz-name-extra" gives each live, underlay or
    // import slot a second spectrum on that stream.
    liveSlot.enabled = true;
    liveSlot.secondaryStreamName = getAttrString("viz-name-extra");
    const CString& underlayGroup = getAttrString("group-selector-extra");
    // The underlay slot exists only when "group-selector-extra" names a group selector. It shares
    // the live slot's extra stream.
    if (!underlayGroup.isEmpty()) {
        underlaySlot.groupSelector = underlayGroup;
        underlaySlot.enabled = true;
        underlaySlot.secondaryStreamName = liveSlot.secondaryStreamName;
    }

    // Static slots are flagged static, so createSlotSpectrum gives them no secondary spectrum and
    // an empty "viz-name".
    staticSlots.clear();
    const int32_t staticCount = getAttrInt("static-spectrum-count-max");
    for (int32_t i = 0; i < staticCount; ++i) {
        staticSlots.push_back(std::make_unique<CSpectrumSlot>());
        staticSlots.back()->isStatic = true;
    }

    struct CListRow {
        CTarget<CObject*>* list;
        const char* attr;
        const char* handler;
    } const lists[] = {{&importLabelList, "export-specimport-list", "specimport-list-ready"},
                       {&staticLabelList, "export-specstatic-list", "specstatic-list-ready"}};
    // A list that cannot be resolved yet but has a path is not dropped. The container waits for
    // that object's "view-ready" event, whose handler reruns the matching label update.
    for (const CListRow& row : lists) {
        row.list->bind(this, gEmptyString, gEmptyString, nullptr, CString(row.attr));
        const CString& path = getAttrString(row.attr);
        if (row.list->resolve() == nullptr && !path.isEmpty())
            listenObject(resolveFullName(path), CString("view-ready"), CString(row.handler));
    }
    return nullptr;
}

// After the children are initialised, this builds spectra for the underlay, live and import slots.
// Static slots are handled only by updateStaticSlots.
CErrorTrace* CSpectrumContainer::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    return updateSpectra();
}

// --- Parameters ---

CErrorTrace* CSpectrumContainer::onUIParamRegistered(CUIParam* param) {
    // Parameters are matched by short name. An unknown name is ignored, and a later parameter with
    // the same name replaces the earlier one.
    const CString name = param->getShortName();
    struct CNamed {
        const char* name;
        CUIParam** member;
    } const table[] = {
        {"ui-param-import-slots", &paramImportSlots},     {"ui-param-import-color", &paramImportColor},
        {"ui-param-spec-underlay-group", &paramUnderlayGroup}, {"ui-param-static-color", &paramStaticColor},
        {"ui-param-static-data", &paramStaticData},       {"ui-param-static-enable", &paramStaticEnable},
        {"ui-param-static-name", &paramStaticName},       {"ui-param-static-shift", &paramStaticShift},
    };
    for (const CNamed& row : table)
        if (name == row.name) *row.member = param;
    return nullptr;
}

CErrorTrace* CSpectrumContainer::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
    return updateParamState(param);
}

// Sends a changed parameter to the update it feeds. Null or unmatched parameters do nothing.
CErrorTrace* CSpectrumContainer::updateParamState(CUIParam* p) {
    if (p == nullptr) return nullptr;
    if (p == paramImportColor || p == paramUnderlayGroup) return updateImportColors();
    if (p == paramImportSlots) return updateImportSlots();
    if (p == paramStaticColor || p == paramStaticData || p == paramStaticEnable || p == paramStaticName ||
        p == paramStaticShift)
        return updateStaticSlots();
    return nullptr;
}

CErrorTrace* CSpectrumContainer::updateImportColors() {
    if (paramImportColor != nullptr) {
        // Elements past 1 carry nothing yet; only the live and the underlay colours are read.
        liveSlot.colorIndex = roundToInt32(valueOf(paramImportColor, 0));
        // Without an underlay, element 1 colours the underlay slot. With an underlay, the colour
        // comes from element 0 of group g-1. For example, a group value of 3 reads group 2, and a
        // value of 0 or less gives colour index 0.
        if (!useUnderlay) {
            underlaySlot.colorIndex = roundToInt32(valueOf(paramImportColor, 1));
        } else {
            // The underlay colour depends on the group parameter, so it is an error if that
            // parameter was never registered.
            if (paramUnderlayGroup == nullptr)
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                       CString("@qelstr_CSpectrumContainer_updateParamState_NoUnderlayGroup Unable "
                                               "to find underlay group UI parameter."));
            const int32_t g = roundToInt32(valueOf(paramUnderlayGroup, 0));
            underlaySlot.colorIndex = g <= 0 ? 0 : roundToInt32(valueOf(paramImportColor, 0, g - 1));
        }
    }
    // Labels are refreshed before spectra, and both run even when the colour parameter is missing.
    QEL_TRY(updateImportLabels());
    return updateSpectra();
}

// Every import slot is disabled first, so a slot that the loop reads as 0 stays off. The loop
// covers the larger of the current slot count and the parameter's element count.
CErrorTrace* CSpectrumContainer::updateImportSlots() {
    for (auto& slot : importSlots) {
        slot->enabled = false;
        slot->secondaryStreamName = liveSlot.secondaryStreamName;
    }
    const int32_t n = std::max(int32_t(importSlots.size()), paramImportSlots->getElementCount(-1));
    for (int32_t i = 0; i < n; ++i) {
        // Each element holds a 1-based export slot. For example, a value of 3 gives export slot 2,
        // enabled; a value of 0 gives export slot -1, disabled.
        const int32_t v = roundToInt32(valueOf(paramImportSlots, i));
        // Slots are added on demand when the parameter has more elements than there are slots.
        // Each new slot inherits the extra stream name.
        while (int32_t(importSlots.size()) <= i) {
            importSlots.push_back(std::make_unique<CSpectrumSlot>());
            importSlots.back()->secondaryStreamName = liveSlot.secondaryStreamName;
        }
        CSpectrumSlot& slot = *importSlots[size_t(i)];
        slot.exportSlot = v - 1;
        slot.enabled = v > 0;
        slot.imported = true;
        CString name;
        int32_t option1 = -1, option2 = -1;
        // A value of -1 in option1 or option2 leaves the slot's colour or fill unchanged.
        // Otherwise option1 sets the colour and option2 sets the fill.
        CDynListAudioExportSlots::getSlotName(exchange.resolve(), v - 1, name, &option1, &option2);
        if (option1 >= 0) slot.colorIndex = option1;
        if (option2 >= 0) slot.filled = option2 != 0;
    }
    // Ends in updateImportColors, which also refreshes the labels and every spectrum.
    return updateImportColors();
}

// Returns an empty text when there is no swatch or no name at that index.
CString CSpectrumContainer::swatchColor(CColorSwatch* swatch, int32_t index) {
    const CString* name = swatch != nullptr ? swatch->findName(index) : nullptr;
    return name != nullptr ? *name : CString();
}

// --- Spectra ---

CErrorTrace* CSpectrumContainer::updateSpectra() {
    // Order is underlay, then live, then import slots. Static slots are not included.
    QEL_TRY(QEL_PASS_IN(updateSlotSpectrum(underlaySlot), this));
    QEL_TRY(QEL_PASS_IN(updateSlotSpectrum(liveSlot), this));
    for (auto& slot : importSlots) QEL_TRY(QEL_PASS_IN(updateSlotSpectrum(*slot), this));
    return nullptr;
}

// Clearing both pointers after the release request lets updateSlotSpectrum build fresh spectra for
// the slot.
void CSpectrumContainer::releaseSpectra(CSpectrumSlot& slot) {
    for (CSpectrum** s : {&slot.primary, &slot.secondary})
        if (*s != nullptr) {
            (*s)->requestRelease();
            *s = nullptr;
        }
}

// A change of export slot since the last build, or a disabled slot, releases the spectra. A
// disabled slot then stops there.
CErrorTrace* CSpectrumContainer::updateSlotSpectrum(CSpectrumSlot& s) {
    if (s.builtExportSlot != s.exportSlot || !s.enabled) {
        releaseSpectra(s);
        if (!s.enabled) return nullptr;
    }
    // Existing spectra only get their display attributes pushed. The export slot is not pushed,
    // because changing it leads to a rebuild.
    if (s.primary != nullptr) {
        for (CSpectrum* spectrum : {s.primary, s.secondary}) {
            if (spectrum == nullptr) continue;
            QEL_TRY(spectrum->setAttrInt(CString("is-hidden"), s.visible ? 0 : 1, true));
            QEL_TRY(spectrum->setAttrInt(CString("color-index"), s.colorIndex, true));
            QEL_TRY(spectrum->setAttrInt(CString("is-filled"), s.filled ? 1 : 0, true));
            QEL_TRY(spectrum->setAttrInt(CString("is-imported"), s.imported ? 1 : 0, true));
            QEL_TRY(spectrum->setAttrDouble(CString("gain-shift"), s.gainShift, true));
        }
        return nullptr;
    }
    // The primary spectrum follows the slot's own stream. The secondary follows the extra stream.
    // The export group is always -1 here.
    QEL_TRY(createSlotSpectrum(s.primary, s.groupSelector, CString(), s, -1, s.isStatic));
    if (!s.secondaryStreamName.isEmpty() && !s.isStatic)
        QEL_TRY(createSlotSpectrum(s.secondary, s.groupSelector, s.secondaryStreamName, s, -1, false));
    // Records the export slot these spectra were built for, which is the value compared on the
    // next call.
    s.builtExportSlot = s.exportSlot;
    return nullptr;
}

// Builds the attribute set for a new child spectrum. Slots with a negative export slot get z-index
// text "100 ^"; imports get "1 ^".
CErrorTrace* CSpectrumContainer::createSlotSpectrum(CSpectrum*& out, const CString& groupSelector,
                                                    const CString& streamName, const CSpectrumSlot& slot,
                                                    int32_t exportGroup, bool isStatic) {
    CAttrMap attrs;
    attrs.getOrAdd("is-hidden")->value.setInt(slot.visible ? 0 : 1);
    attrs.getOrAdd("color-index")->value.setInt(slot.colorIndex);
    attrs.getOrAdd("is-filled")->value.setInt(slot.filled ? 1 : 0);
    attrs.getOrAdd("is-imported")->value.setInt(slot.imported ? 1 : 0);
    attrs.getOrAdd("export-slot")->value.setInt(slot.exportSlot);
    attrs.getOrAdd("export-group")->value.setInt(exportGroup);
    attrs.getOrAdd("gain-shift")->value.setDouble(slot.gainShift);
    attrs.getOrAdd("z-index")->value.setString(CString(slot.exportSlot < 0 ? "100 ^" : "1 ^"));
    if (!groupSelector.isEmpty()) attrs.getOrAdd("group-selector")->value.setString(groupSelector);
    if (!streamName.isEmpty()) {
        attrs.getOrAdd("is-secondary")->value.setInt(1);
        attrs.getOrAdd("viz-name")->value.setString(streamName);
    }
    // A static spectrum's "viz-name" is set to empty, after any stream name, so it overrides it.
    if (isStatic) {
        attrs.getOrAdd("is-static")->value.setInt(1);
        attrs.getOrAdd("viz-name")->value.setString(CString());
    }
    return createChild(out, getAttrString("spectrum-tag"), CString("spectrum"), true, &attrs);
}

// Returns quietly until the list and both import parameters exist. Every old label is hidden and
// released, and one new label is made per enabled, visible import slot.
CErrorTrace* CSpectrumContainer::updateImportLabels() {
    CObject* list = importLabelList.resolve();
    if (list == nullptr || paramImportSlots == nullptr || paramImportColor == nullptr) return nullptr;
    for (int32_t i = 0; i < list->childCount; ++i) {
        CObject* child = list->children[i];
        QEL_TRY(child->setAttrInt(CString("is-hidden"), 1, true));
        child->requestRelease();
    }
    CColorSwatch* swatch = colorSwatch.resolve();
    for (auto& slot : importSlots) {
        if (!slot->enabled || !slot->visible) continue;
        CString name;
        int32_t option1 = -1, option2 = -1;
        CDynListAudioExportSlots::getSlotName(exchange.resolve(), slot->exportSlot, name, &option1, &option2);
        CAttrMap attrs;
        attrs.getOrAdd("title")->value.setString(name);
        attrs.getOrAdd("color")->value.setString(option1 >= 0 ? swatchColor(swatch, option1) : CString());
        // Only an option2 of exactly 0 gives an unfilled label; -1 counts as filled.
        attrs.getOrAdd("is-filled")->value.setInt(option2 == 0 ? 0 : 1);
        CObject* label = nullptr;
        QEL_TRY(QEL_PASS_IN(list->createChild(label, getAttrString("export-label-tag"), CString("label"), true, &attrs),
                            this));
    }
    return nullptr;
}

// Nothing happens until all five static parameters are registered.
CErrorTrace* CSpectrumContainer::updateStaticSlots() {
    if (paramStaticColor == nullptr || paramStaticData == nullptr || paramStaticEnable == nullptr ||
        paramStaticName == nullptr || paramStaticShift == nullptr)
        return nullptr;
    CObject* list = staticLabelList.resolve();
    struct CLabel {
        CString title, color;
    };
    std::vector<CLabel> labels;
    for (size_t i = 0; i < staticSlots.size(); ++i) {
        CSpectrumSlot& slot = *staticSlots[i];
        const int32_t k = int32_t(i);
        // Static slots are always enabled. Visibility follows the enable value, on from 0.5 up, so
        // a hidden slot still keeps its spectrum.
        slot.enabled = true;
        slot.visible = valueOf(paramStaticEnable, k) >= 0.5;
        slot.colorIndex = roundToInt32(valueOf(paramStaticColor, k));
        CString shiftText;
        // The shift is read from its value text, so text that does not parse gives a gain shift of
        // 0.
        paramStaticShift->getValueText(k, shiftText, -1, -1, 0);
        slot.gainShift = numberOfText(shiftText);
        QEL_TRY(QEL_PASS_IN(updateSlotSpectrum(slot), this));
        if (slot.primary == nullptr) continue;
        // The stored spectrum is reloaded on every change of any static parameter, not only the
        // data parameter.
        QEL_TRY(QEL_PASS_IN(CSpectrum::loadStaticSpectrum(slot.primary, paramStaticData, k), this));
        // A label is added only for a visible slot whose curve 0 has channel 0 flagged as having
        // data.
        if (list == nullptr || !slot.visible || !slot.primary->curves[0]->hasData[0]) continue;
        CLabel label;
        paramStaticName->getValueText(k, label.title, -1, -1, 0);
        label.color = swatchColor(slot.primary->colorSwatch.resolve(), slot.primary->getAttrInt("color-index"));
        labels.push_back(label);
    }
    if (list == nullptr) return nullptr;
    while (list->childCount > int32_t(labels.size())) list->children[0]->destroy();
    while (list->childCount < int32_t(labels.size())) {
        CObject* label = nullptr;
        QEL_TRY(QEL_PASS_IN(list->createChild(label, getAttrString("export-label-tag"), CString("label"), true), this));
    }
    for (size_t k = 0; k < labels.size(); ++k) {
        CObject* child = list->children[int32_t(k)];
        QEL_TRY(QEL_PASS_IN(child->setAttrString(CString("title"), labels[k].title, true), this));
        QEL_TRY(QEL_PASS_IN(child->setAttrString(CString("color"), labels[k].color, true), this));
    }
    return nullptr;
}

// --- Operations ---

CErrorTrace* CSpectrumContainer::onFreeze(CEventParams* params) {
    // Forwards the freeze to the live, underlay and import spectra; static spectra are not frozen.
    // Each spectrum gets its own copy of the parameters, or default ones when none were given, so
    // no handler sees another's changes.
    std::vector<CSpectrumSlot*> slots = {&liveSlot, &underlaySlot};
    for (auto& slot : importSlots) slots.push_back(slot.get());
    for (CSpectrumSlot* slot : slots)
        for (CSpectrum* spectrum : {slot->primary, slot->secondary})
            if (spectrum != nullptr) {
                CEventParams copy;
                if (params != nullptr) copy = *params;
                QEL_TRY(QEL_PASS_IN(spectrum->runEvent(CString("freeze"), copy), this));
            }
    return nullptr;
}

CErrorTrace* CSpectrumContainer::onSpecimportListReady() { return updateImportLabels(); }

CErrorTrace* CSpectrumContainer::onSpecstaticListReady() { return updateStaticSlots(); }

CErrorTrace* CSpectrumContainer::onUpdateSlotNames() { return updateParamState(paramImportSlots); }

// Only the live and underlay slots are cleared, and a disabled slot is skipped.
void CSpectrumContainer::clearLiveSpectra() {
    for (CSpectrumSlot* slot : {&liveSlot, &underlaySlot}) {
        if (!slot->enabled) continue;
        for (CSpectrum* spectrum : {slot->primary, slot->secondary})
            if (spectrum != nullptr) spectrum->clearData();
    }
}

// Returns null for an index out of range or a slot whose spectrum is not built.
CSpectrum* CSpectrumContainer::getStaticSpectrum(int32_t index) {
    if (index < 0 || index >= int32_t(staticSlots.size())) return nullptr;
    return staticSlots[size_t(index)]->primary;
}

// Index 0 means the live primary spectrum and index 1 the live secondary; any other index gives
// false.
bool CSpectrumContainer::hasLiveData(int32_t index) {
    CSpectrum* spectrum = index == 0 ? liveSlot.primary : index == 1 ? liveSlot.secondary : nullptr;
    return spectrum != nullptr && spectrum->hasData();
}

// Stores the chosen live spectrum into element staticSlot of the static data parameter, then sets
// that slot's enable value to 1.
CErrorTrace* CSpectrumContainer::storeLiveSpectrum(int32_t staticSlot, int32_t index) {
    CSpectrum* spectrum = index == 0 ? liveSlot.primary : index == 1 ? liveSlot.secondary : nullptr;
    if (spectrum == nullptr || paramStaticData == nullptr) return nullptr;
    QEL_TRY(QEL_PASS_IN(CSpectrum::storeSpectrum(spectrum, paramStaticData, staticSlot), this));
    if (paramStaticEnable != nullptr) {
        CUIParamValue on;
        on[0] = 1.0;
        paramStaticEnable->setValue(staticSlot, -1, on);
    }
    return nullptr;
}

// Uses the extra spectrum when it has data, otherwise the second spectrum. The delta is the other
// level minus the first. For example, -14 dB against -20 dB gives 6. A column outside the view
// reads -300 on that side.
bool CSpectrumContainer::dbDeltaAt(int32_t column, double& delta) {
    CSpectrum* first = getFirstSpectrum();
    if (first == nullptr || !first->hasData()) return false;
    CSpectrum* other = getExtraSpectrum();
    if (other == nullptr || !other->hasData()) other = getSecondSpectrum();
    if (other == nullptr || !other->hasData()) return false;
    delta = other->levelAtColumn(column) - first->levelAtColumn(column);
    return true;
}

}  // namespace qel
