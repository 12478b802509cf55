#include "UI/CViewColorTable.h"

#include "Core/CErrorTrace.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CDynamicPalette.h"

namespace qel {

CViewColorTable::CViewColorTable(const CString& name)
    : disabledColorName("Disabled"), disabledTextColorName("DisabledText"), ownerName(name) {
    currentState = addState(CString());
    variantNames.add(CString());
    slotNames.add(CString());
}

int32_t CViewColorTable::findState(const CString& name) const {
    for (int32_t i = 0; i < stateNames.count(); ++i)
        if (stateNames[i].compare(name) == 0) return i;
    return -1;
}

int32_t CViewColorTable::addState(const CString& name) {
    const int32_t found = findState(name);
    if (found >= 0) return found;
    stateNames.add(name);
    isDirty = true;
    return stateNames.count() - 1;
}

int32_t CViewColorTable::selectState(const CString& name) {
    currentState = addState(name);
    return currentState;
}

void CViewColorTable::setSlotName(int32_t i, const CString& name) {
    if (i < 0) return;
    while (slotNames.count() <= i) {
        slotNames.add(CString());
        isDirty = true;
    }
    if (slotNames[i].compare(name) == 0) return;
    slotNames[i] = name;
    isDirty = true;
}

void CViewColorTable::setRawColor(int32_t i, CColor* color) {
    if (i < 0) return;
    setSlotName(i, CString("RAW"));
    if (rawColors.size() <= size_t(i)) rawColors.resize(size_t(i) + 1, nullptr);
    rawColors[size_t(i)] = color;
    isDirty = true;
}

void CViewColorTable::setBaseColorName(const CString& name) {
    if (baseColorName.compare(name) == 0) return;
    baseColorName = name;
    isDirty = true;
}

CString CViewColorTable::composeName(const CString& name, const CString& state) const {
    CString result = (name.length > 0 && name.unitAt(0) == '/') ? CString(name, 1, -1) : baseColorName + name;
    if (!state.isEmpty()) {
        result.appendChar('_');
        result.append(state);
    }
    return result;
}

void CViewColorTable::refresh() {
    if (rootTable == nullptr) {
        writeLogLine("RootColors IS NULL", true);
        return;
    }
    if (isDirty) refreshTime = double(platform::monotonicNanos()) * 1e-9;
    if (!isDirty && palette == rootTable->palette) return;
    isDirty = false;
    palette = rootTable->palette;
    if (palette == nullptr) {
        writeLogLine("PALETTE IS NULL", true);
        return;
    }
    const int32_t states = stateNames.count();
    const int32_t colors = variantNames.count();
    variantColors.assign(size_t(colors) * size_t(states), nullptr);
    for (int32_t s = 0; s < states; ++s)
        for (int32_t i = 0; i < colors; ++i) {
            CColor*& entry = variantColors[size_t(s) * size_t(colors) + size_t(i)];
            if (variantNames[i] == "RAW") entry = size_t(i) < rawColors.size() ? rawColors[size_t(i)] : nullptr;
            else entry = palette->findColor(composeName(variantNames[i], stateNames[s]), gradientPhase);
        }
    const int32_t slots = slotNames.count();
    slotColors.assign(size_t(slots) * size_t(states), nullptr);
    for (int32_t s = 0; s < states; ++s)
        for (int32_t i = 0; i < slots; ++i)
            slotColors[size_t(s) * size_t(slots) + size_t(i)] =
                slotNames[i] == "RAW" ? (size_t(i) < rawColors.size() ? rawColors[size_t(i)] : nullptr)
                                      : palette->findColor(composeName(slotNames[i], stateNames[s]), gradientPhase);
    disabledColor = palette->findColor(disabledColorName, 0.0);
    disabledTextColor = palette->findColor(disabledTextColorName, 0.0);
}

CColor* CViewColorTable::fallback() const { return palette != nullptr ? &palette->defaultColor : nullptr; }

namespace {

// The entry of `index` in `state` of a list with `count` names, or null. The index is checked against
// its own list as well as the entries: v + state x count with v outside 0..count-1 would read another
// state's colour.
CColor* entryAt(const std::vector<CColor*>& entries, int32_t index, int32_t state, int32_t count) {
    const int64_t i = int64_t(index) + int64_t(state) * count;
    if (index < 0 || index >= count || state < 0 || i >= int64_t(entries.size())) return nullptr;
    return entries[size_t(i)];
}

}  // namespace

CColor* CViewColorTable::getColorInState(int32_t v, int32_t state) const {
    return entryAt(variantColors, v, state < 0 ? currentState : state, variantNames.count());
}

CColor* CViewColorTable::getSlotColorInState(int32_t n, int32_t state) const {
    return entryAt(slotColors, n, state < 0 ? currentState : state, slotNames.count());
}

CColor* CViewColorTable::getColor(int32_t v) {
    refresh();
    const int32_t count = variantNames.count();
    if (v >= 0 && v < count && int64_t(v) + int64_t(currentState) * count < int64_t(variantColors.size()))
        return variantColors[size_t(v) + size_t(currentState) * size_t(count)];
    writeLogLinef("WRONG COLOR INDEX %i", v);
    return fallback();
}

CColor* CViewColorTable::getSlotColor(int32_t n) {
    refresh();
    const int32_t count = slotNames.count();
    if (n >= 0 && n < count && int64_t(n) + int64_t(currentState) * count < int64_t(slotColors.size()))
        return slotColors[size_t(n) + size_t(currentState) * size_t(count)];
    writeLogLinef("WRONG SLOT INDEX %i (state %i) // %p", n, currentState, static_cast<void*>(this));
    return fallback();
}

}  // namespace qel
