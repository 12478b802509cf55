// CViewBaseState: the second layer of every view. It gives a view named states ("hover", "active",
// "pushed"...), each a "ui:view-state" child naming attributes and the values they take while the state is
// active, and the view's command lists ("ui:view-command" children by event name), which runCommand
// interprets (CViewBaseStateCommand.cpp).
//
// Turning states on or off recomputes the view's attributes from its own base values and the active states
// in ascending name order: the look (colour state and image-set range) cross-fades over "morph-duration",
// "opacity", "width" and "height" glide over "duration", everything else changes at once. Morphs follow
// the view's clock (getTime) and advance with the window's "render" event, to which the view listens only
// while a morph runs; when all morphs have ended the view's "state-ready" commands run.
//
// Only views that use states or commands get a state table. UI thread only; nothing is locked.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CNameMap.h"
#include "UI/CViewBasePlacement.h"

namespace qel {

class CEventParams;
class CObject;

// What a view shows: the names of its active states (the key), a colour state and an image-set range.
struct CViewStateLook {
    CString key;
    CString colorState;
    CString imageSetRange;
};

// One gliding numeric attribute.
struct CViewAttrMorph {
    CString name;
    double currentValue = 0.0;
    bool finished = true;
    bool isPercent = false;
    bool isTargetPercent = false;
    double startValue = 0.0;
    double targetValue = 0.0;
    double startTime = 0.0;
    double endTime = 0.0;
};

struct CViewStateTable {
    CNameMap<std::vector<CObject*>> commands;
    CNameMap<uint8_t> activeStates;
    CViewStateLook baseLook;
    CAttrMap baseValues;
    bool isLookMorphRunning = false;
    bool isAttrMorphRunning = false;
    CViewStateLook fromLook;
    CViewStateLook toLook;
    CViewStateLook nextLook;
    double lookMorphPosition = 0.0;
    double lookMorphDuration = 0.0;
    double lookMorphStart = 0.0;
    double lookMorphEnd = 0.0;
    CViewAttrMorph attrMorphs[3];
    CNameMap<CObject*> stateObjects;
};

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override;

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    // --- Virtual operations ---
    virtual double getTime() { return 0.0; }
    QEL_EVENT_PARAM_HANDLER(CViewBaseState, onSetState)
    QEL_EVENT_HANDLER(CViewBaseState, onTimer)
    QEL_EVENT_PARAM_HANDLER(CViewBaseState, onUnsetState)

    // --- States ---
    [[nodiscard]] CErrorTrace* setStates(const CString& names, bool immediate);
    [[nodiscard]] CErrorTrace* unsetStates(const CString& names, bool immediate);
    [[nodiscard]] CErrorTrace* toggleStates(const CString& name, bool immediate);
    [[nodiscard]] CErrorTrace* applyStates(bool immediate);
    bool isStateActive(const CString& name) const;
    bool isMorphRunning() const;
    [[nodiscard]] CErrorTrace* registerState(const CString& name, CObject* state);
    void unregisterState(const CString& name);
    [[nodiscard]] CErrorTrace* addViewState(CObject* state, CAttrMap& out);

    // --- Commands (CViewBaseStateCommand.cpp) ---
    void addCommand(const CString& eventName, CObject* command);
    void removeCommand(const CString& eventName, CObject* command);
    [[nodiscard]] CErrorTrace* runCommand(const CString& eventName, CEventParams* params);

    CViewStateTable* stateTable = nullptr;

    // The ease of the morphs: (sin(t pi - pi/2) + 1) / 2 of the elapsed fraction t, clamped to 0..1.
    static double ease(double now, double start, double end);
    // Percent text of a morph value: round(value x 10000) with four decimals and "%" (37.5 -> "37.5000%").
    static CString percentText(double value);

private:
    CViewStateTable* createStateTable();
    [[nodiscard]] CErrorTrace* startLookMorph(const CViewStateLook& look, double duration);
    void stepLookMorph();
    [[nodiscard]] CErrorTrace* startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                                              double duration);
    [[nodiscard]] CErrorTrace* stepAttrMorphs();
    [[nodiscard]] CErrorTrace* stepAttrMorph(CViewAttrMorph& morph);
    [[nodiscard]] CErrorTrace* afterMorphStart();
    void listenRender(bool listen);
    [[nodiscard]] CErrorTrace* runOneCommand(CObject* command, const CString& eventName, CEventParams* params,
                                             bool& skipped);
};

}  // namespace qel
