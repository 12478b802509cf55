// CSelector: a row of buttons, one per item of a value list ("button-title-list"), of which one or none is
// selected. The selector makes the buttons itself from the templates it is given, wires their mouse events
// back to itself through view commands (each button's "index" travels as the command's parameter), and
// rebuilds the row whenever the list's values change. It has no tag of its own: the frame-rate selector
// (CSelectorFPS) is the product's row.
//
// The current index is -2 until a selection is first applied and -1 while no button is selected.
//
// Threads: UI thread.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CSelector : public CView {
public:
    ~CSelector() override;
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* initChilds() override;

    // Applies the current index again (after a rebuild).
    [[nodiscard]] virtual CErrorTrace* reapplySelection();
    // Makes button `index` the selected one; `notify` tells a user's choice from a programmatic one (the
    // base ignores it; subclasses store the choice).
    [[nodiscard]] virtual CErrorTrace* selectButton(int32_t index, bool notify);
    QEL_ATTR_HANDLER(CSelector, attrActiveButton)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonEnter)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonExit)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonCancelledR)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonPressedR)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonReleased)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonReleasedR)
    QEL_EVENT_PARAM_HANDLER(CSelector, onButtonXbutton)
    QEL_EVENT_HANDLER(CSelector, onRebuildButtons)
    // After a rebuild: keeps the selection when the selected item's value part (after the last separator)
    // is unchanged, else selects the first button.
    [[nodiscard]] virtual CErrorTrace* checkSelectionAfterRebuild(const CString& previous);

    // Hides and releases the old buttons and makes one per title.
    [[nodiscard]] CErrorTrace* rebuildButtons();
    CView* buttonAt(int32_t index) const { return index >= 0 && index < buttonCount ? buttons[index] : nullptr; }

    int32_t selectedIndex = -2;
    CPtrArray<CView> buttons;
    int32_t buttonCount = 0;
    CTarget<CValueList*> titleList;
    CString separator;

private:
    [[nodiscard]] CErrorTrace* makeButton(int32_t index, const CString& fullTitle, const CAttrMap& common);
};

}  // namespace qel
