// CSelectorScale ("ui:selector-scale"): the editor's zoom choice. A plain view that drives a drop-down
// button among its children ("dropdown-button-path"): it titles the button with the current "scale" as a
// percentage and marks the matching entry of the list ".ui-scale-titles" (items "<shown>;<factor>"). A pick
// from the pop-up arrives as "select-scale" with the item's text and stores the factor in the shared
// attribute named by "shared-attribute". When the tree's root has no "VisualScale" of its own, the open
// windows are told to re-apply their scale around the store.
//
// "scale2" and "shared-attribute2" name a second scale the selector neither reads nor writes: the first
// only refreshes the button, the second must resolve before a choice is stored.
//
// Threads: UI thread.
#pragma once
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView {
public:
    ~CSelectorScale() override;
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CSelectorScale, attrScale)
    QEL_ATTR_HANDLER(CSelectorScale, attrScale2)
    QEL_ATTR_HANDLER(CSelectorScale, attrScaleUsesr)
    QEL_EVENT_PARAM_HANDLER(CSelectorScale, onSelectScale)

    // Titles the button "<round(scale × 100)>%" and selects the list item shown with that text.
    [[nodiscard]] CErrorTrace* updateButton();
    // Stores the factor (four decimals) through the first shared attribute, bracketed by the windows'
    // scale updates when the root carries no visual scale. A factor the windows cannot take is ignored.
    [[nodiscard]] CErrorTrace* applyScale(double factor);

    CTarget<CButton*> dropdownButton;
    CTarget<CSharedAttribute*> sharedAttribute;
    CTarget<CSharedAttribute*> sharedAttribute2;

private:
    // Sends "update-window-scale" with `mode` to every open window that is not closing.
    [[nodiscard]] CErrorTrace* updateWindows(int32_t mode);
};

}  // namespace qel
