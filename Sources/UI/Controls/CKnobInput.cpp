// CKnob: presses, drags, release, wheel, linked knobs, the moves of every active group and "adjust-value".
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

namespace {

// With no parameter set, each of these three helpers returns 0.0, false or 0 without looking
// anything up.
double knobEventNumber(CEventParams* params, const char* name) {
    return params != nullptr ? readAttrDouble(findAttrValue(*params, name)) : 0.0;
}

bool knobEventFlag(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

int32_t knobEventInt(CEventParams* params, const char* name) {
    return params != nullptr ? readAttrInt(findAttrValue(*params, name)) : 0;
}

constexpr int32_t kButtonLeft = 76;   // 'L'
constexpr int32_t kButtonRight = 82;  // 'R'

}  // namespace

// Maps an angle fraction `a` in (0,1] to a value in [0,1] that runs from zoneStart forward and
// wraps past 1 to zoneEnd. Between zoneEnd and zoneStart lies a dead zone that snaps to the nearer
// end. Example: zoneStart 0.625 and zoneEnd 0.375 give span 0.75. Then a 0.9 gives 0.275/0.75 ≈
// 0.37, and a 0.1 gives 0.475/0.75 ≈ 0.63. a 0.55 lies in the gap above its midpoint 0.5, so it
// gives 0.
double knobRadialValue(double a, double zoneStart, double zoneEnd) {
    if (zoneStart > a && a > zoneEnd) return a > (zoneStart + zoneEnd) / 2.0 ? 0.0 : 1.0;
    const double span = zoneEnd + 1.0 - zoneStart;
    return a <= zoneEnd ? (a + 1.0 - zoneStart) / span : (a - zoneStart) / span;
}

double CKnob::radialValue(double x, double y) const {
    // atan2 of the pointer relative to the centre, divided by 2π and shifted by 0.5, gives a
    // fraction in (0,1]; 0.5 lies straight along +x from the centre.
    const double a = std::atan2(y - centerPy, x - centerPx) / 6.283185307179586 + 0.5;
    return knobRadialValue(a, zoneStart, zoneEnd);
}

// --- Press ---

namespace {

// Left and right presses share this path; a right press or Ctrl at press engages the linked knobs.
// The inner circle and level-meter presses always drag linearly, while the ring up to the outer
// radius may drag radially. A press outside the ring starts no drag, but the multi-change display
// is still updated and shown.
CErrorTrace* knobPress(CKnob* knob, CEventParams* params, bool right) {
    if (knob->isDisabledInTree()) return nullptr;
    const double x = knobEventNumber(params, "x"), y = knobEventNumber(params, "y");
    const bool doubleClick = knobEventFlag(params, "is-double-click");
    const bool fromLevelMeter = knobEventFlag(params, "is-from-level-meter");
    const bool vertical = knobEventFlag(params, "is-level-meter-vertical");
    // Kept for the whole drag: onMouseMove compares it with isLinkInversed to decide whether
    // right-button drags move linked knobs the opposite way.
    knob->isCtrlAtPress = knobEventFlag(params, "is-ctrl");
    bool alt = knobEventFlag(params, "is-alt");
    // A parameter shared by every group has one value: Alt has nothing to spread.
    if (CUIParam* param = knob->getUIParam())
        if (param->getBridge() != nullptr && param->isActive() && param->getBridge()->isGlobal()) alt = false;
    // Squared distances avoid a square root. Example: inner radius 10 and a press at offset (6,8)
    // give d2 100, which is not below 100, so only the outer-ring test can start a drag.
    const double dx = x - knob->centerPx, dy = y - knob->centerPy, d2 = dx * dx + dy * dy;
    const bool on = right || knob->isCtrlAtPress;
    if (fromLevelMeter || d2 < knob->innerRadiusPx * knob->innerRadiusPx) {
        knob->startDrag(true, doubleClick, alt, nullptr, fromLevelMeter, x, y, vertical);
        knob->setLinksEngaged(on, doubleClick, alt, x, y);
    } else if (d2 < knob->outerRadiusPx * knob->outerRadiusPx) {
        knob->startDrag(false, doubleClick, alt, nullptr, false, x, y, vertical);
        knob->setLinksEngaged(on, doubleClick, alt, x, y);
    }
    // Updated before it is shown, so the popup shows the group spread chosen by Alt.
    if (CErrorTrace* error = knob->updateMultiChangeDisplay(alt)) return QEL_PASS_IN(error, knob);
    return passErrorContext(knob->showMultiChangeDisplay(), QEL_SOURCE_PATH, __LINE__, knob->getFullName());
}

}  // namespace

CErrorTrace* CKnob::onMousePress(CEventParams* params) { return knobPress(this, params, false); }

CErrorTrace* CKnob::onMousePressR(CEventParams* params) { return knobPress(this, params, true); }

void CKnob::startDrag(bool forceLinear, bool doubleClick, bool alt, CKnob* masterKnob, bool fromLevelMeter, double x,
                      double y, bool vertical) {
    // A non-null masterKnob means a linked knob is being started by its master, so that knob drags
    // even if it is disabled itself. A double click resets the element and returns with dragMode
    // unchanged.
    if ((masterKnob == nullptr && isDisabledInTree()) || element < 0 || controller == nullptr) return;
    if (doubleClick) {
        controller->reset(element, 1);
        return;
    }
    // A press during a running drag ends that drag first, so its change is committed and not left open.
    if (dragMode != DragNone) endDrag();
    // The snapshot is taken before onPress, so getDragDelta measures the change from this press.
    // Without Alt it holds only the current group.
    takeSnapshot(dragSnapshot, !alt);
    CGlobalSettings* global = settings();
    const bool radialMode = global != nullptr && global->isRadialKnobMode;
    // Linear when forced (inner circle, level meter, or a master dragging linearly) or when radial
    // mode is off. In linear mode a linked knob's controller gets its master's controller.
    if (forceLinear || !radialMode) {
        dragMode = DragLinear;
        // Remembered so endDrag can tell how far the knob's area moved during the drag.
        pressAreaX = area != nullptr ? area->totalRect.x : 0.0;
        pressAreaY = area != nullptr ? area->totalRect.y : 0.0;
        controller->onPress(CUIParamController::kShift, element, 1,
                            masterKnob != nullptr ? masterKnob->getController() : nullptr, fromLevelMeter, vertical);
    } else {
        dragMode = DragRadial;
        controller->onPress(CUIParamController::kAbsolute, element, 1, nullptr, fromLevelMeter, vertical);
        // Radial drags jump to the pointer's angle right away rather than waiting for the first
        // move.
        controller->setAbsolute(radialValue(x, y));
    }
    // Links start disengaged; knobPress engages them with setLinksEngaged right after this call.
    isLinksEngaged = false;
    levelMeterFlip = false;
    bindLinkedKnobs();
}

// --- Move ---

CErrorTrace* CKnob::onMouseMove(CEventParams* params) {
    // A disabled knob still follows moves while a drag is running, so that drag can go on.
    if (isDisabledInTree() && dragMode == DragNone) return nullptr;
    const double x = knobEventNumber(params, "x"), y = knobEventNumber(params, "y");
    const bool fromLevelMeter = knobEventFlag(params, "is-from-level-meter");
    const bool inverse = knobEventFlag(params, "is-level-meter-inverse");
    const bool vertical = knobEventFlag(params, "is-level-meter-vertical");
    const double dx = x - centerPx, dy = y - centerPy;
    // Hover stays on for the whole drag even when the pointer leaves the ring, so the glow and
    // labels do not flicker.
    const bool hover = dragMode != DragNone || fromLevelMeter || dx * dx + dy * dy < outerRadiusPx * outerRadiusPx;
    if (hover != isHover) {
        isHover = hover;
        invalidate();
        updateHoverGlow();
        if (CErrorTrace* error = updateKnobLabels()) return QEL_PASS_IN(error, this);
    }
    if (dragMode == DragNone || controller == nullptr) return nullptr;

    const int32_t button = knobEventInt(params, "button");
    const bool buttonL = knobEventFlag(params, "is-button-l"), buttonR = knobEventFlag(params, "is-button-r");
    const bool shift = knobEventFlag(params, "is-shift");
    // Ctrl is ignored while the right button drags, because the right button already asks for
    // links.
    const bool ctrl = button != kButtonRight && knobEventFlag(params, "is-ctrl");
    const bool linksWanted = button == kButtonRight || ctrl;
    const bool allGroups = controller->isAllGroups;
    // Example: Ctrl at press true and isLinkInversed false on a right-button drag make the linked
    // knobs move against this one.
    const bool negate = button == kButtonRight && (isCtrlAtPress != isLinkInversed);
    // Horizontal meters flip when "inverse" is off and vertical meters when it is on.
    const bool flip = fromLevelMeter && (vertical ? inverse : !inverse);
    // A change of flip mid-drag ends the linked drags and engages the links again. This retakes
    // this knob's dragSnapshot and restarts each linked knob's drag from where it stands now. The
    // call below may disengage them at once if links are not wanted.
    if (flip != levelMeterFlip) {
        if (isLinksEngaged) {
            for (auto& link : links)
                if (CKnob* other = link->getChecked()) other->endDrag();
            isLinksEngaged = false;
        }
        setLinksEngaged(true, false, allGroups, x, y);
        levelMeterFlip = flip;
    }
    setLinksEngaged(linksWanted, false, allGroups, x, y);
    // Linked knobs' popups show the all-groups spread only while links are engaged on an
    // all-groups drag.
    if (multiChange() != nullptr)
        for (auto& link : links)
            if (CKnob* other = link->getChecked())
                if (CErrorTrace* error = other->updateMultiChangeDisplay(allGroups && isLinksEngaged))
                    return QEL_PASS_IN(error, this);

    if (dragMode == DragRadial) {
        controller->setAbsolute(radialValue(x, y));
    } else {
        // Fine steps come from Shift, or from holding the other button during a drag.
        const bool fine = (button == kButtonLeft && buttonR) || shift || (button == kButtonRight && buttonL);
        controller->onMove(fine, flip, !isLinksEngaged);
    }
    // The delta is in display units of the current group, measured against dragSnapshot.
    double delta = getDragDelta();
    // Writes snapshot plus delta to every snapshotted group; for the current group that equals the
    // value it already has.
    if (allGroups) applyDragDelta(delta);
    if (isLinksEngaged) {
        // Each linked knob adds the same display amount to its own snapshot. Example: this knob
        // goes from 2 to 5, so delta is 3, and a linked knob at -4 goes to -1, or to -7 when
        // negated.
        if (negate) delta = -delta;
        for (auto& link : links)
            if (CKnob* other = link->getChecked()) {
                if (other->getUIParam() != nullptr) controller->addToChangeGroup(other->getUIParam());
                other->applyDragDelta(delta);
            }
    }
    if (CErrorTrace* error = showMultiChangeDisplay()) return QEL_PASS_IN(error, this);
    for (auto& link : links)
        if (CKnob* other = link->getChecked())
            if (CErrorTrace* error = other->showMultiChangeDisplay()) return QEL_PASS_IN(error, this);
    return nullptr;
}

// --- Release ---

void CKnob::endDrag() {
    // The mode is kept locally because dragMode is cleared before the early return, so even a knob
    // without a controller leaves drag state.
    const int32_t mode = dragMode;
    dragMode = DragNone;
    if (controller == nullptr) return;
    // A knob that moved during the drag (a scrolled list) keeps the pointer on the same spot of the knob.
    if (mode == DragLinear && area != nullptr) {
        // Example: a list scrolled up by 30 px since the press lowers startPoint.y by 30.
        controller->drag.startPoint.x += area->totalRect.x - pressAreaX;
        controller->drag.startPoint.y += area->totalRect.y - pressAreaY;
    }
    controller->onRelease();
    // endDrag returns nothing, so an error here is logged and freed.
    if (CErrorTrace* error = onUIParamChanged(uiParam, 0, 0)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    // Linked drags end together with their master.
    if (isLinksEngaged)
        for (auto& link : links)
            if (CKnob* other = link->getChecked()) other->endDrag();
    isLinksEngaged = false;
    levelMeterFlip = false;
}

CErrorTrace* CKnob::onMouseRelease(CEventParams* params) {
    (void)params;
    // A drag ends even when the knob was disabled under it, so its change is committed.
    if (isDisabledInTree() && dragMode == DragNone) return nullptr;
    endDrag();
    // Release always resets the popups to single-group display, for this knob and every linked
    // knob.
    if (CErrorTrace* error = updateMultiChangeDisplay(false)) return QEL_PASS_IN(error, this);
    for (auto& link : links)
        if (CKnob* other = link->getChecked())
            if (CErrorTrace* error = other->updateMultiChangeDisplay(false)) return QEL_PASS_IN(error, this);
    return nullptr;
}

CErrorTrace* CKnob::onMouseReleaseR(CEventParams* params) { return onMouseRelease(params); }

// --- Wheel and trims ---

CErrorTrace* CKnob::onMouseWheel(CEventParams* params) {
    if (isDisabledInTree() || element < 0 || controller == nullptr) return nullptr;
    // Shift gives fine wheel steps.
    const bool fine = knobEventFlag(params, "is-shift");
    const double amount = knobEventNumber(params, "delta");
    controller->onWheel(element, 1, fine, amount);
    bindLinkedKnobs();
    // With Ctrl the same wheel step goes to each linked knob's controller, addressed with this
    // knob's element index. bindLinkedKnobs runs before this so the links are current.
    if (knobEventFlag(params, "is-ctrl"))
        for (auto& link : links)
            if (CKnob* other = link->getChecked())
                if (other->getController() != nullptr) other->getController()->onWheel(element, 1, fine, amount);
    return nullptr;
}

// "delta" arrives as text. Text that does not parse, or gives zero or a non-finite number, changes
// nothing.
CErrorTrace* CKnob::onAdjustValue(CEventParams* params) {
    if (isDisabledInTree() || uiParam == nullptr || !uiParam->isActive()) return nullptr;
    CAttrValue* value = params != nullptr ? findAttrValue(*params, "delta") : nullptr;
    if (value == nullptr) return nullptr;
    CString text(readAttrString(value));
    bool ok = false;
    const double delta = parseDouble(text.narrowed().narrowText(), &ok);
    if (!ok || delta == 0.0 || !std::isfinite(delta)) return nullptr;
    CKnobSnapshot trim;
    // Takes every active group when the show-all-channels bridge is on. The delta is subtracted:
    // "1.5" turns a displayed 3 into 1.5. The result is written as one change.
    takeSnapshot(trim, false);
    for (double& v : trim.values) v -= delta;
    applySnapshot(trim, false);
    return nullptr;
}

// --- Links ---

void CKnob::setLinksEngaged(bool on, bool doubleClick, bool alt, double x, double y) {
    // Acts only on a transition, so repeated calls each move are cheap.
    if (on && !isLinksEngaged) {
        isLinksEngaged = true;
        // Re-snapshots this knob so the delta passed to the links counts from the moment they
        // engage. Each linked knob then starts with this knob as master, linear if this drag is
        // linear.
        takeSnapshot(dragSnapshot, !alt);
        for (auto& link : links)
            if (CKnob* other = link->getChecked())
                other->startDrag(dragMode == DragLinear, doubleClick, alt, this, false, x, y, false);
    } else if (!on && isLinksEngaged) {
        for (auto& link : links)
            if (CKnob* other = link->getChecked()) other->endDrag();
        isLinksEngaged = false;
    }
}

// --- Snapshots ---

void CKnob::takeSnapshot(CKnobSnapshot& snapshot, bool singleGroupOnly) {
    // An empty snapshot (no param, no selector, inactive param, or negative element) makes
    // getDragDelta return 0 and the apply methods change nothing.
    snapshot.clear();
    if (uiParam == nullptr || element < 0 || uiParam->getGroupSelector() == nullptr || !uiParam->isActive()) return;
    auto displayIn = [&](int32_t group) {
        return uiParam->normalizedToDisplay(0, uiParam->getNormalized(element, group)[0]);
    };
    if (!singleGroupOnly) {
        CParamBridge* all = nullptr;
        // A failed lookup is logged and treated as "bridge not found", which falls back to the
        // current group.
        if (CErrorTrace* error = findObjectByAttr(all, CString("show-all-channels-bridge"), false)) {
            logErrorTrace(error);
            freeErrorTrace(error);
            all = nullptr;
        }
        // At 0.5 or above, every active group is captured. distinctGroups drops repeats, while
        // groups and values keep one entry per active group, repeats included.
        if (all != nullptr && all->getValues(0, 0)[0] >= 0.5) {
            std::vector<int32_t> active;
            uiParam->getGroupSelector()->getActiveGroups(active);
            for (int32_t group : active) {
                bool seen = false;
                for (int32_t g : snapshot.distinctGroups) seen = seen || g == group;
                if (!seen) snapshot.distinctGroups.push_back(group);
                snapshot.groups.push_back(group);
                snapshot.values.push_back(displayIn(group));
            }
            return;
        }
    }
    // Single-group case: distinctGroups stays empty, so applySnapshot passes nullptr to
    // beginChange.
    const int32_t current = uiParam->getGroupSelector()->getGroup();
    snapshot.groups.push_back(current);
    snapshot.values.push_back(displayIn(current));
}

void CKnob::applySnapshot(const CKnobSnapshot& snapshot, bool changeOpen) {
    if (uiParam == nullptr || !uiParam->isActive() || element < 0) return;
    // With changeOpen false the writes are wrapped in their own beginChange/endChange pair.
    if (!changeOpen)
        uiParam->beginChange(false, -1, snapshot.distinctGroups.empty() ? nullptr : &snapshot.distinctGroups, false);
    for (size_t i = 0; i < snapshot.groups.size(); ++i) {
        // Only component 0 is replaced; the other components of each value are kept.
        CUIParamValue v = uiParam->getNormalized(element, snapshot.groups[i]);
        v[0] = uiParam->displayToNormalized(0, snapshot.values[i]);
        uiParam->setNormalized(element, snapshot.groups[i], v);
    }
    if (!changeOpen) uiParam->endChange(false);
}

double CKnob::getDragDelta() {
    if (uiParam == nullptr || uiParam->getGroupSelector() == nullptr) return 0.0;
    CKnobSnapshot now;
    takeSnapshot(now, false);
    const int32_t current = uiParam->getGroupSelector()->getGroup();
    // Finds the current group's value in a snapshot. If the current group is missing from either
    // snapshot, for example after a group switch mid-drag, the delta is 0.
    auto find = [current](const CKnobSnapshot& s, double& out) {
        for (size_t i = 0; i < s.groups.size(); ++i)
            if (s.groups[i] == current) {
                out = s.values[i];
                return true;
            }
        return false;
    };
    double before = 0.0, after = 0.0;
    if (!find(dragSnapshot, before) || !find(now, after)) return 0.0;
    // Example: the current group shows 2.0 at press and 2.5 now, so the delta is 0.5.
    return after - before;
}

void CKnob::applyDragDelta(double delta) {
    if (uiParam == nullptr || !uiParam->isActive() || element < 0) return;
    // Unlike applySnapshot, this opens and closes no change of its own.
    CKnobSnapshot moved = dragSnapshot;
    for (double& v : moved.values) v += delta;
    for (size_t i = 0; i < moved.groups.size(); ++i) {
        CUIParamValue v = uiParam->getNormalized(element, moved.groups[i]);
        v[0] = uiParam->displayToNormalized(0, moved.values[i]);
        uiParam->setNormalized(element, moved.groups[i], v);
    }
}

// --- Multi-change display ---

CErrorTrace* CKnob::updateMultiChangeDisplay(bool allGroups) {
    CObject* display = multiChangeDisplay.resolve();
    CMultiChangePopup* popup = dynamic_cast<CMultiChangePopup*>(display);
    // Anything resolved that is not a CMultiChangePopup is left alone.
    if (popup == nullptr) return nullptr;
    if (allGroups) {
        CGlobalSettings* global = settings();
        const bool labels = global != nullptr && global->isShowKnobLabels;
        // Only an all-groups display gets a new offset-y, and a larger negative one while knob
        // labels are shown.
        if (CErrorTrace* error = display->setAttrInt(CString("offset-y"), labels ? -62 : -50, true))
            return QEL_PASS_IN(error, this);
    }
    return passErrorContext(popup->update(allGroups), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnob::showMultiChangeDisplay() {
    if (CMultiChangePopup* popup = multiChange()) return QEL_PASS_IN(popup->show(), this);
    return nullptr;
}

}  // namespace qel
