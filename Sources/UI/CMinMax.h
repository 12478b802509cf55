// CMinMax ("ui:min-max"): one display range (minimum, maximum) with two scale hints ("is-log",
// "scale-power") that several views share by name. The range is fixed by "min" and "max", or follows UI
// parameter children: "ui-param-param-min-max" gives its whole display range, or "ui-param-min" and
// "ui-param-max" give their current display values. Views read the public fields and listen to
// "min-max-ready" (once, after binding) and "min-max-update" (every change of an end or the power).
//
// Threads: UI thread only.
#pragma once
#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    CMinMax() = default;
    ~CMinMax() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;
    QEL_ATTR_HANDLER(CMinMax, attrMin)
    QEL_ATTR_HANDLER(CMinMax, attrMax)
    QEL_ATTR_HANDLER(CMinMax, attrScalePower)

    static void registerEvents(CClassMeta* meta);

    // Equal within (|a| + |b|) * 2.2204461e-16, so two zeros are equal and nothing else equals zero.
    static bool isSame(double a, double b);
    // Recomputes the range from the bound parameters; raises "min-max-update" when it changed.
    [[nodiscard]] CErrorTrace* updateFromUIParams();

    bool isLog = false;
    bool isMinParamActive = false;
    bool isMaxParamActive = false;
    bool isRangeParamActive = false;
    double minValue = 0.0;
    double maxValue = 0.0;
    double scalePower = 0.0;
    CUIParam* minParam = nullptr;
    CUIParam* maxParam = nullptr;
    CUIParam* rangeParam = nullptr;

private:
    [[nodiscard]] CErrorTrace* setActivity(CUIParam* param, bool isActive);
    [[nodiscard]] CErrorTrace* storeEnd(double& end, CAttrValue* value);
};

}  // namespace qel
