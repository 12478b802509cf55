#include "UI/CMinMax.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qel {

void CMinMax::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("min"), &attrMinThunk);
    meta->addAttrHandler(CString("max"), &attrMaxThunk);
    meta->addAttrHandler(CString("scale-power"), &attrScalePowerThunk);
}

bool CMinMax::isSame(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

CErrorTrace* CMinMax::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isLog = getAttrBool("is-log");
    return nullptr;
}

CErrorTrace* CMinMax::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(fireEvent(CString("min-max-ready"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CMinMax::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-min") minParam = param;
    else if (name == "ui-param-max") maxParam = param;
    else if (name == "ui-param-param-min-max") rangeParam = param;
    return nullptr;
}

CErrorTrace* CMinMax::setActivity(CUIParam* param, bool isActive) {
    if (param == minParam) isMinParamActive = isActive;
    else if (param == maxParam) isMaxParamActive = isActive;
    else if (param == rangeParam) isRangeParamActive = isActive;
    else return nullptr;
    if (CErrorTrace* error = updateFromUIParams()) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

CErrorTrace* CMinMax::onUIParamActivated(CUIParam* param) { return setActivity(param, true); }
CErrorTrace* CMinMax::onUIParamDeactivated(CUIParam* param) { return setActivity(param, false); }

CErrorTrace* CMinMax::onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
    return passErrorContext(updateFromUIParams(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CMinMax::updateFromUIParams() {
    double newMin = 0.0, newMax = 0.0;
    if (rangeParam != nullptr) {
        CParamBridge* bridge = rangeParam->getBridge();
        if (isRangeParamActive && bridge != nullptr) {
            newMin = bridge->normalizedToDisplay(0, 0.0);
            newMax = bridge->normalizedToDisplay(0, 1.0);
        }
    } else {
        if (minParam == nullptr || maxParam == nullptr) return nullptr;
        if (isMinParamActive && isMaxParamActive) {
            newMin = minParam->normalizedToDisplay(0, minParam->getNormalized(0, -1)[0]);
            newMax = maxParam->normalizedToDisplay(0, maxParam->getNormalized(0, -1)[0]);
        }
    }
    if (isSame(newMin, minValue) && isSame(newMax, maxValue)) return nullptr;
    minValue = newMin;
    maxValue = newMax;
    return passErrorContext(fireEvent(CString("min-max-update"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CMinMax::storeEnd(double& end, CAttrValue* value) {
    const double v = readAttrDouble(value);
    if (isSame(v, end)) return nullptr;
    end = v;
    return passErrorContext(fireEvent(CString("min-max-update"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CMinMax::attrMin(CAttrValue* value) { return storeEnd(minValue, value); }
CErrorTrace* CMinMax::attrMax(CAttrValue* value) { return storeEnd(maxValue, value); }
CErrorTrace* CMinMax::attrScalePower(CAttrValue* value) { return storeEnd(scalePower, value); }

}  // namespace qel
