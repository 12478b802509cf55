#include "UI/CUIParamConverter.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CUIParam.h"

namespace qel {

int32_t roundToInt32(double value) {
    if (std::isnan(value)) return 0;
    const double r = value >= 0.0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

CErrorTrace* CUIParamConverter::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isIgnoreNegative = getAttrBool("is-ignore-negative");
    isInteger = getAttrBool("is-integer");
    return nullptr;
}

CErrorTrace* CUIParamConverter::onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t /*count*/) {
    CObject* target = nullptr;
    if (CErrorTrace* error = findObjectByAttr(target, CString("target"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const double value = param->getValue(firstElement, -1)[0];
    const CString attr = getAttrString("attr");
    CErrorTrace* error = nullptr;
    if (isInteger) {
        const int64_t sum = static_cast<int64_t>(roundToInt32(value)) + getAttrInt("incr");
        if (isIgnoreNegative && sum < 0) return nullptr;
        const int32_t clamped = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
        error = target->setAttrInt(attr, clamped, true);
    } else {
        error = target->setAttrDouble(attr, value + getAttrDouble("incr"), true);
    }
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
