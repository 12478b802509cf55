#include "UI/CInputState.h"

#include "Core/CAttrValue.h"
#include "Core/CEventParams.h"
#include "Platform/CPlatformInput.h"
#include "UI/CDragInfo.h"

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

void CInputState::updateFromSystem(bool readPosition, bool setReference)
{
    const platform::CPointerState now = platform::pointerServices().queryPointer();
    if (readPosition) {
        x = now.x;
        y = now.y;
    }
    isAlt = now.isAlt;
    isCtrl = now.isCtrl;
    isShift = now.isShift;
    isButtonL = now.isButtonL;
    isButtonR = now.isButtonR;
    if (readPosition && setReference) {
        refX = x;
        refY = y;
    }
}

void CInputState::notifyHIDUpdateHandlers()
{
    // A handler may end its drag (and leave the list) from inside the call: walk a copy.
    const std::vector<CHIDInfoUpdateHandler*> handlers = hidUpdateHandlers;
    for (CHIDInfoUpdateHandler* handler : handlers)
        handler->onHIDInfoUpdate();
}

}  // namespace qel
