// The input services of the window layer, beside the window interface: where the pointer is (top-down
// screen points, origin at the top-left of the main screen), which buttons and modifiers are held, moving
// the pointer on the program's behalf, hiding its image while a drag runs, and serving the window system's
// pending events from inside a long operation (the nested loop of a paused progress window).
//
// Backends: the off-screen ones below (scripted state, every call recorded) and the X11 one. Which one
// serves the process is chosen once (setPointerServices, setEventPump); without a choice it is the
// off-screen one. UI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qel::platform {

struct CPointerState {
    double x = 0.0;
    double y = 0.0;
    bool isButtonL = false;  // primary button
    bool isButtonR = false;  // secondary button
    bool isAlt = false;
    bool isCtrl = false;     // the command modifier (Control on Linux)
    bool isShift = false;
};

class CPlatformPointer {
public:
    virtual ~CPlatformPointer() = default;
    // Position, buttons and modifiers as the system sees them now.
    virtual CPointerState queryPointer() = 0;
    // Places the pointer at a screen point; later motion is measured from there.
    virtual void warpPointer(double x, double y) = 0;
    // Hides or shows the pointer image over the program's windows.
    virtual void setPointerHidden(bool hidden) = 0;
};

// A pointer that moves only when told: warps move it, calls are recorded as "warp 130 450", "hide", "show".
class COffscreenPointer final : public CPlatformPointer {
public:
    CPointerState queryPointer() override { return state; }
    void warpPointer(double x, double y) override;
    void setPointerHidden(bool hidden) override;

    CPointerState state;
    bool isHidden = false;
    std::vector<std::string> calls;
};

// Serves the window system's own pending events (never the host's), at most maxCount; with wait it waits
// up to maxWaitMillis for the first. Returns the number served.
class CPlatformEventPump {
public:
    virtual ~CPlatformEventPump() = default;
    virtual int32_t dispatchPending(bool wait, int32_t maxCount, int32_t maxWaitMillis) = 0;
};

// An off-screen pump: serves nothing and records each call as "dispatch wait 10 100".
class COffscreenEventPump final : public CPlatformEventPump {
public:
    int32_t dispatchPending(bool wait, int32_t maxCount, int32_t maxWaitMillis) override;
    std::vector<std::string> calls;
};

CPlatformEventPump& eventPump();
void setEventPump(CPlatformEventPump* pump);

// The services in use; setPointerServices(null) returns to the process's off-screen pointer.
CPlatformPointer& pointerServices();
void setPointerServices(CPlatformPointer* services);
// The off-screen pointer that serves when nothing else was chosen.
COffscreenPointer& offscreenPointer();

}  // namespace qel::platform

namespace qel::platform {

// The keys that have no character, as a backend names them.
enum class ESpecialKey : int32_t {
    none = 0, escape, forwardDelete, backspace, tab, returnKey, keypadEnter, home, end, pageUp, pageDown,
    left, right, up, down,
};

// One pointer event as a backend hands it over: the button in the window layer's codes (76 left, 82
// right, 2 middle, 3 and 4 the extra buttons, 63 none), the global pointer position (top-down points),
// the click count of a press, the wheel's vertical distance, and the held buttons and modifiers.
struct CMouseInput {
    int32_t button = 63;
    bool isDown = false;
    bool isMove = false;
    bool isWheel = false;
    int32_t clickCount = 1;
    double wheelDelta = 0.0;
    CPointerState state;
};

// One key press: a special key, or the character typed (0 when the key gave none, as a dead key).
struct CKeyInput {
    ESpecialKey special = ESpecialKey::none;
    char32_t character = 0;
    bool isAlt = false;
    bool isCtrl = false;
    bool isShift = false;
};

}  // namespace qel::platform

namespace qel::platform {

class CPlatformWindow;

// Where a window's pointer and key events go: the window layer's content translation. A backend looks
// the sink of its window up for every event; a window without one drops its input.
class CPlatformInputSink {
public:
    virtual ~CPlatformInputSink() = default;
    virtual void onMouse(const CMouseInput& input) = 0;
    virtual void onMouseExit() = 0;
    // False when no window of ours holds the keyboard: the key belongs to the host.
    virtual bool onKey(const CKeyInput& key) = 0;
    // Files dropped on a window that takes them: local paths (UTF-8) and the pointer's global position.
    virtual void onDropFiles(const std::vector<std::string>&, double, double) {}
};

// Connects a window's input (null disconnects; a destroyed window must be disconnected first).
void setWindowInputSink(const CPlatformWindow* window, CPlatformInputSink* sink);
CPlatformInputSink* findWindowInputSink(const CPlatformWindow* window);

}  // namespace qel::platform
