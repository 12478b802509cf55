#include "UI/CInputState.h"

#include "Core/CAttrValue.h"
#include "Core/CEventParams.h"

namespace qel {

namespace {

double readDouble(CEventParams& params, const char* name)
{
    CAttrValue* v = findAttrValue(params, name);
    double d = v ? v->getDouble() : 0.0;
    return d == d ? d : 0.0;
}

bool readBool(CEventParams& params, const char* name)
{
    CAttrValue* v = findAttrValue(params, name);
    return v && v->getBool();
}

}  // namespace

void CInputState::setModifiersFromEventParams(CEventParams& params)
{
    isAlt = readBool(params, "is-alt");
    isCtrl = readBool(params, "is-ctrl");
    isShift = readBool(params, "is-shift");
}

void CInputState::setFromEventParams(CEventParams& params, bool positionOnly)
{
    x = readDouble(params, "x");
    y = readDouble(params, "y");
    if (!positionOnly) {
        isButtonL = readBool(params, "is-button-l");
        isButtonR = readBool(params, "is-button-r");
        setModifiersFromEventParams(params);
    }
    refX = x;
    refY = y;
}

}  // namespace qel
