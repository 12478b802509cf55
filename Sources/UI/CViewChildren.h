// The three child classes by which the scheme attaches behaviour to a view without code:
// - CViewColorSlot ("ui:view-color-slot"): names the palette colour of one numbered colour slot of its
//   parent view ("slot-index", "color", "is-color-abs-path").
// - CViewCommand ("ui:view-command"): one command of its parent view, registered under "on-event" and run
//   by the view's command interpreter.
// - CViewState ("ui:view-state"): one named state of its parent view with the attributes it sets.
// Each requires a view as parent ("Parent object is not a view."). UI thread only.
#pragma once
#include "Core/CObject.h"

namespace qel {

class CView;

class CViewColorSlot : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CErrorTrace* init() override;
    CView* view = nullptr;
};

class CViewCommand : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CErrorTrace* init() override;
    void detach() override;
    CView* view = nullptr;
};

class CViewState : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    CString stateName;
    CView* view = nullptr;
};

}  // namespace qel
