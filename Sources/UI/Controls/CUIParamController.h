// CUIParamController ("ui:ui-param-controller"): the engine behind every knob, slider and read-out. An
// invisible child view that its owner hands mouse gestures to: a drag (press, moves, release) shifts,
// scales or sets normalised values of one or more elements of a UI parameter, optionally in every active
// parameter group at once, and a wheel step or a reset changes them in one go. Each gesture is one undo
// record: a drag's changes go through the controller's change group, a wheel step or reset makes the
// parameter's own record.
//
// Modes: shift (value = start - d), scale (value = (start - centre)(1 - d) + centre, the control surface's
// scale button) and absolute (the owner sets values itself, a radial knob). d is the pointer's accumulated
// movement along the drag axis times the drag factor (drag precision x 1 / pixel density x sensitivity).
// With "update-fps" above 0 moves only remember each element's latest value, and a timer tick delivers it.
//
// Calling order: onPress, onMove... (or setAbsolute), onRelease; onWheel, reset and scaleElements stand
// alone. UI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CTarget.h"
#include "UI/CAudioClientLink.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"

namespace qel {

class CGlobalSettings;

// What the engine asks of the control surface named by "control-surface": whether an element takes part
// in a scale gesture. The control surface implements it; a named object without it selects every element.
class CElementSelection {
public:
    virtual ~CElementSelection() = default;
    virtual bool isElementSelected(CUIParam* param, int32_t element) = 0;
};

class CUIParamController : public CView {
public:
    enum Mode : int32_t { kScale = 0, kShift = 1, kAbsolute = 2 };

    CUIParamController();
    ~CUIParamController() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;

    QEL_ATTR_HANDLER(CUIParamController, attrUpdateFps)
    QEL_EVENT_PARAM_HANDLER(CUIParamController, onAdvanceScale)
    QEL_EVENT_PARAM_HANDLER(CUIParamController, onAdvanceShift)
    QEL_EVENT_HANDLER(CUIParamController, onFinishScale)
    QEL_EVENT_HANDLER(CUIParamController, onFinishShift)
    QEL_EVENT_PARAM_HANDLER(CUIParamController, onScale)
    QEL_EVENT_PARAM_HANDLER(CUIParamController, onStartScale)
    QEL_EVENT_PARAM_HANDLER(CUIParamController, onStartShift)
    QEL_EVENT_HANDLER(CUIParamController, onUpdateTimer)

    // --- Gestures ---
    // first or count -1: all elements from 0. A master's drag is followed instead of the pointer.
    void onPress(int32_t mode, int32_t first, int32_t count, CUIParamController* master, bool overrideAxis, bool axis);
    void onMove(bool fine, bool invert, bool rangeLimit);
    void onRelease();
    void onWheel(int32_t first, int32_t count, bool fine, double amount);
    void setAbsolute(double value);
    void reset(int32_t first, int32_t count);
    void scaleElements(int32_t first, int32_t count, double factor);
    void addToChangeGroup(CUIParam* param);

    // --- Reading ---
    int32_t getElementCount();
    double getElementValue(int32_t element);
    double getScaleCenter();
    // The edited UI parameter, looked up on first use (null while it cannot be found).
    CUIParam* getUIParam();
    // The update timer (null when "update-fps" is 0).
    CObject* getUpdateTimer() const { return updateTimer; }
    [[nodiscard]] CErrorTrace* setUpdateFps(int32_t fps);

    // --- State the owners read or adjust (the drag's speed factor and start point) ---
    double scaleCenter = 0.5;
    int32_t mode = kScale;
    CDragInfo drag;
    bool isDragActive = false;
    bool isChangeOpen = false;
    bool isAllGroups = false;
    bool isVertical = false;
    uint8_t valueIndex = 0;
    double sensitivity = 1.0;

private:
    void resolveParams();
    // The normalised edited value of an element in the current group.
    double editedValue(int32_t element);
    void openChange();
    void setElementValue(int32_t element, double v);
    void collectActiveGroups();
    // Discrete snapping and the optional min-max clamp: every value a drag delivers passes here.
    double constrain(double v);
    double dragFactor(CUIParamController* passedMaster);
    CElementSelection* selection();

    CObject* controlSurface = nullptr;
    std::map<int32_t, double> pendingValues;
    std::vector<double> startValues;
    int32_t firstElement = 0;
    CTarget<CUIParamController*> forcedMaster;
    CTarget<CGlobalSettings*> globalSettings;
    CTarget<CObject*> interfaceClient;
    CAudioClientLink clientLink;  // serves the change group when the client is the audio interface client
    bool isAxisZero = false;
    bool isParamMinMaxEnabled = false;
    bool isWrapPointer = false;
    bool useFirstElementReset = false;
    CUIParamController* master = nullptr;
    std::vector<int32_t> activeGroups;
    CUIParamChangeGroup changeGroup;
    CObject* scaleReadout = nullptr;
    CUIParam* uiParam = nullptr;
    CUIParam* uiParamCount = nullptr;
    CObject* updateTimer = nullptr;
};

}  // namespace qel
