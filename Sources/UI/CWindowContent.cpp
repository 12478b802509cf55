#include "UI/CWindowContent.h"

#include <cmath>

#include "Core/CAttrValue.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CKeyTranslation.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CWindowRenderer.h"

namespace qel {

CWindowContent::CWindowContent(CWindowRenderer* window) : window(window) {}

CWindowContent::~CWindowContent()
{
    if (!needDestroyQelWindow) return;
    needDestroyQelWindow = false;
    raise(window, "close-window", nullptr);
}

void CWindowContent::raise(CWindowRenderer* target, const char* name, CEventParams* params)
{
    if (target == nullptr) return;
    CErrorTrace* error = params != nullptr ? target->runEvent(CString(name), *params) : target->runEvent(CString(name));
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

void CWindowContent::mouseEvent(const platform::CMouseInput& in)
{
    CEventParams p;
    if (in.isWheel) {
        // Smooth-scrolling devices send tiny steps: below a hundredth they are no step at all.
        if (!(std::fabs(in.wheelDelta) >= 0.01)) return;
        p.setInt("delta", in.wheelDelta > 0.0 ? 1 : -1);
    } else if (!in.isMove) {
        p.setInt("button", in.button);
        p.setInt("is-button-down", in.isDown ? 1 : 0);
        p.setInt("is-double-click", in.clickCount > 0 && in.clickCount % 2 == 0 ? 1 : 0);
    }
    p.setDouble("x", in.state.x);
    p.setDouble("y", in.state.y);
    p.setInt("is-button-l", in.state.isButtonL);
    p.setInt("is-button-r", in.state.isButtonR);
    p.setInt("is-alt", in.state.isAlt);
    p.setInt("is-ctrl", in.state.isCtrl);
    p.setInt("is-shift", in.state.isShift);
    const char* name = "mouse-button";
    if (!in.isWheel && !in.isMove && (in.button == 3 || in.button == 4)) {
        p.setInt("xbutton", in.button == 4 ? 1 : 2);
        name = "mouse-xbutton";
    } else if (in.isWheel) {
        name = "mouse-wheel";
    } else if (in.isMove) {
        name = "mouse-move";
    }
    raise(window, name, &p);
}

void CWindowContent::mouseExited() { raise(window, "mouse-exit", nullptr); }

bool CWindowContent::keyDown(const platform::CKeyInput& key)
{
    CWindowRenderer* target = currentKeyWindow();
    if (target == nullptr) return false;
    const int32_t code = keyCodeOf(key);
    if (code == 0) return true;  // a dead key: nothing to deliver
    CEventParams p;
    p.setInt("is-alt", key.isAlt);
    p.setInt("is-ctrl", key.isCtrl);
    p.setInt("is-shift", key.isShift);
    p.setInt("keycode", code);
    raise(target, "key-press", &p);
    return true;
}

void CWindowContent::paint(double x, double y, double width, double height)
{
    CEventParams p;
    p.setDouble("x", x);
    p.setDouble("y", y);
    p.setDouble("width", width);
    p.setDouble("height", height);
    raise(window, "paint", &p);
}

void CWindowContent::dropFiles(const std::vector<std::string>& utf8Paths, double x, double y)
{
    CEventParams p;
    for (size_t i = 0; i < utf8Paths.size(); ++i) {
        CString path;
        path.assignUtf8(utf8Paths[i].c_str());
        p.getOrAdd(CString(std::to_string(i).c_str()))->value.setString(path);
    }
    p.setInt("count", int32_t(utf8Paths.size()));
    p.setDouble("x", x);
    p.setDouble("y", y);
    raise(window, "drop-files", &p);
}

void CWindowContent::backingChanged() { raise(window, "update-pixel-size", nullptr); }

}  // namespace qel
