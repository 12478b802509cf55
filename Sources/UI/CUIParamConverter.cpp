#include "UI/CUIParamConverter.h"


#include "Core/CErrorTraceMacros.h"
#include "UI/CUIParam.h"

namespace qel {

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
