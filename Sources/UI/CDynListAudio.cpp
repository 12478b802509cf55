/*
 * Keeps a table of watched UI parameters, each bound by short name when it registers, and their
 * activity decides isReady. A change of readiness, or any change to a watched value, drops the
 * cache and refires the list. The export-slot list walks the watched parameter's min..max range
 * and pairs each slot number with the exchange name text stored at that number minus one. It
 * decodes that text into a title that may carry a swatch colour. init fills the table, and
 * initChilds then fails on any required entry that no registered parameter matched.
 */
#include "UI/CDynListAudio.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {
// The activation callbacks return no error to their caller, so a failed refresh is handed to
// showAppError instead.
void dropLoggedAudioList(CErrorTrace* error) { showAppError(&error); }

// Halves go away from zero; values beyond the int range are held at its ends.
int32_t roundedInt(double v) {
    // NaN, the only value unequal to itself, gives 0. For example, 2.5 gives 3, -2.5 gives -3 and
    // 3e9 gives INT32_MAX.
    if (!(v == v)) return 0;
    const double r = v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}
}  // namespace

// Fails on the first required entry that onUIParamRegistered left without a parameter, and names
// that entry in the message.
CErrorTrace* CDynListAudio::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (auto& entry : watchedParams) {
        if (entry.value.isRequired && entry.value.param == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CDynListAudio_initChilds_NoParam Required UI parameter '%1' is "
                                           "not attached."),
                                   entry.value.name);
    }
    return nullptr;
}

CErrorTrace* CDynListAudio::onUIParamRegistered(CUIParam* param) {
    // Only the first entry with the same short name is bound. A parameter that matches no entry is
    // ignored and still returns no error.
    const CString name = param->getShortName();
    for (auto& entry : watchedParams) {
        if (entry.value.name.compare(name) == 0) {
            entry.value.param = param;
            break;
        }
    }
    return nullptr;
}

// An empty table, or one in which no entry counts for readiness, reads as ready.
bool CDynListAudio::computeReady() const {
    for (const auto& entry : watchedParams)
        if (entry.value.countsForReadiness && !entry.value.isActive) return false;
    return true;
}

CErrorTrace* CDynListAudio::updateParamActivity(CUIParam* param, bool active) {
    // Readiness is compared before and after the change. Take two counting parameters, one already
    // inactive: when the other goes inactive, readiness stays false and nothing fires.
    const bool wasReady = computeReady();
    // Every entry bound to this parameter takes the new state, not just the first one.
    for (auto& entry : watchedParams)
        if (entry.value.param == param) entry.value.isActive = active;
    isReady = computeReady();
    if (isReady == wasReady) return nullptr;
    return passErrorContext(fireListUpdated(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CDynListAudio::onUIParamActivated(CUIParam* param) {
    dropLoggedAudioList(updateParamActivity(param, true));
    return nullptr;
}

CErrorTrace* CDynListAudio::onUIParamDeactivated(CUIParam* param) {
    dropLoggedAudioList(updateParamActivity(param, false));
    return nullptr;
}

// Any change to a watched value refires, whatever the readiness, and the next query rebuilds from
// the new min/max range.
CErrorTrace* CDynListAudio::onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
    return passErrorContext(fireListUpdated(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CDynListAudioExportSlots::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    // This is the target of the listener that init adds on the exchange's
    // "export-slot-names-changed".
    meta->addEventHandler(CString("update-slot-names"), &onUpdateSlotNamesThunk);
}

CErrorTrace* CDynListAudioExportSlots::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    colorSwatch.bind(this, gEmptyString, gEmptyString, nullptr, CString("color-swatch"));
    colorSwatch.isRequired = true;
    isImport = getAttrBool("is-import");
    vizExchange.bind(this, CString("ui.viz-exchange"), gEmptyString, nullptr, gEmptyString);
    vizExchange.isRequired = true;
    vizExchange.addListener(CString("export-slot-names-changed"), CString("update-slot-names"));
    isReady = false;
    // The list stays empty until the slot parameter is activated. Key 0 is the entry that
    // getListItems reads.
    CDynListAudioParam& slot = watchedParams.getOrAdd(0)->value;
    slot.name = CString("ui-param-export-slot");
    slot.countsForReadiness = true;
    slot.isRequired = true;
    return nullptr;
}

CErrorTrace* CDynListAudioExportSlots::onUpdateSlotNames() {
    return passErrorContext(fireListUpdated(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Both options are reset to -1 before parsing. The first split part is the name, and each later
// part starting with "opt1=" or "opt2=" sets that option, a later one overriding an earlier. For
// example, "Bass`opt1=2`opt2=x" gives name "Bass", option1 2 and option2 -1. Text that splits into
// one part or fewer is the name whole.
void CDynListAudioExportSlots::getSlotName(CVizExchange* exchange, int32_t slotIndex, CString& name, int32_t* option1,
                                           int32_t* option2) {
    CString text;
    if (exchange != nullptr) {
        if (auto* node = exchange->exportSlotNames.find(slotIndex)) text = node->value;
    }
    if (option1 != nullptr) *option1 = -1;
    if (option2 != nullptr) *option2 = -1;
    CStringArray parts;
    text.split(parts, '`', true, true);
    if (parts.count() <= 1) {
        name = text;
        return;
    }
    name = parts[0];
    for (int32_t i = 1; i < parts.count(); ++i) {
        const CString& part = parts[i];
        for (int32_t k = 0; k < 2; ++k) {
            int32_t* option = k == 0 ? option1 : option2;
            const char* key = k == 0 ? "opt1=" : "opt2=";
            if (part.length < 5 || !(CString(part, 0, 5) == key)) continue;
            const int32_t value = CString(part, 5, -1).toInt(-1);
            if (option != nullptr) *option = value;
        }
    }
}

// Item indices are counted apart from slot numbers, because import skips unnamed slots while the
// value id keeps the slot number. For example, with range 0..3, import, and only slot 2 named, the
// items are "---" (index 0, id 0) and slot 2 (index 1, id 2).
void CDynListAudioExportSlots::getListItems(int32_t listId, CStringArray& titles) {
    auto* entry = watchedParams.find(0);
    if (!isReady || entry == nullptr || !entry->value.isActive || entry->value.param == nullptr) return;
    CUIParam* param = entry->value.param;
    const int32_t first = roundedInt(param->getMinValue(0));
    const int32_t last = roundedInt(param->getMaxValue(0));
    CVizExchange* exchange = vizExchange.resolve();
    // A range wider than the slots that exist walks no further than the named slots and the slot count.
    constexpr int32_t kMaxSlots = 48;
    int32_t index = -1;
    for (int64_t i = first; i <= last && i <= kMaxSlots; ++i) {
        // Negative numbers in the range are passed over.
        if (i < 0) continue;
        if (i == 0) {
            titles.add("---");
            setItemId(listId, ++index, 0);
            continue;
        }
        // Slot number i reads exchange index i - 1, so number 0 has no exchange entry.
        CString stored;
        if (exchange != nullptr) {
            if (auto* node = exchange->exportSlotNames.find(int32_t(i - 1))) stored = node->value;
        }
        if (stored.isEmpty() && isImport) continue;
        ++index;
        setItemId(listId, index, int32_t(i));
        // An unnamed slot shows its bare number, and so does any slot in export mode when short
        // titles are asked for.
        if (stored.isEmpty() || (isShortTitle && !isImport)) {
            titles.add(CString(int32_t(i)));
            continue;
        }
        // For export a named slot is already taken, so it is greyed. For import, named slots are
        // the only ones offered.
        if (!isImport) setItemDisabled(listId, index, true);
        CString name;
        int32_t option1 = -1;
        getSlotName(exchange, int32_t(i - 1), name, &option1, nullptr);
        // Option 1 is a swatch index. Its colour name goes into an inline image tag after the
        // name, and is empty when the swatch or the name is missing.
        if (option1 >= 0) {
            CString colorName;
            if (CColorSwatch* swatch = colorSwatch.resolve()) {
                if (const CString* found = swatch->findName(option1)) colorName = *found;
            }
            name.append(CString(" [IMG=is.button#Color:"));
            name.append(colorName);
            name.append(CString("]"));
        }
        titles.add(name);
    }
}

}  // namespace qel
