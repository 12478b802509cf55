// CViewColorTable: the colours one view draws with, resolved from the editor's dynamic palette. It holds
// the view's base colour name, its variant (colour) names, its colour-slot names and the colour states it
// has shown, and keeps one resolved colour per name and state: entry [state x count + index]. A name is
// composed as the base name followed by the variant or slot name ("/" makes it absolute), then "_" and the
// state when the state is not empty; a variant or slot named "RAW" takes the raw colour of its index instead.
//
// One table per view, or one shared by views named through "shared-color". The UI thread changes it and
// refreshes it while preparing a frame; render workers only read entries (getColorInState), so a dirty
// table is never rebuilt by two threads at once.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CColor;
class CDynamicPalette;

class CViewColorTable {
public:
    explicit CViewColorTable(const CString& ownerName);

    // Re-resolves the entries when the table is dirty or its palette is not the root table's.
    void refresh();
    // Refresh, then the colour of variant v (slot n) in the current state; an index outside the table
    // logs one line and yields the palette's fallback colour (null without a palette).
    CColor* getColor(int32_t v);
    CColor* getSlotColor(int32_t n);
    // The entries of a given state without refreshing: what render workers read. -1 = the current state.
    CColor* getColorInState(int32_t v, int32_t state) const;
    CColor* getSlotColorInState(int32_t n, int32_t state) const;

    // The index of a colour state, or -1.
    int32_t findState(const CString& name) const;
    // Makes the named state current, appending it (table dirty) when missing; returns its index.
    int32_t selectState(const CString& name);
    // Appends a state that is missing (table dirty); returns its index.
    int32_t addState(const CString& name);
    // Entry i of the slot names, growing the list; a change makes the table dirty.
    void setSlotName(int32_t i, const CString& name);
    // Names slot i "RAW" and makes it show a colour the owner holds (not owned; table dirty).
    void setRawColor(int32_t i, CColor* color);
    void setBaseColorName(const CString& name);
    // The palette name of a variant or slot name in a state.
    CString composeName(const CString& name, const CString& state) const;

    CString baseColorName;
    std::vector<CColor*> variantColors;
    CStringArray variantNames;
    CStringArray slotNames;
    CStringArray stateNames;
    int32_t currentState = 0;
    CColor* disabledColor = nullptr;
    CString disabledColorName;
    CColor* disabledTextColor = nullptr;
    CString disabledTextColorName;
    CDynamicPalette* palette = nullptr;
    double gradientPhase = 0.0;
    double refreshTime = 0.0;
    bool isDirty = true;
    std::vector<CColor*> rawColors;
    CViewColorTable* rootTable = nullptr;
    std::vector<CColor*> slotColors;
    CString ownerName;

private:
    CColor* fallback() const;
};

}  // namespace qel
