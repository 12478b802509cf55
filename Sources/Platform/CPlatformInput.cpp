// The off-screen pointer and event pump, and the choice of input services.
#include "Platform/CPlatformInput.h"

#include <cstdio>
#include <map>

namespace qel::platform {

namespace {
// Null means no backend was chosen, so pointerServices and eventPump fall back to the off-screen
// objects. The chosen object is stored as given and not owned here, so it has to outlive its
// selection.
CPlatformPointer* gChosenPointer = nullptr;
CPlatformEventPump* gChosenPump = nullptr;
}

void COffscreenPointer::warpPointer(double x, double y)
{
    // %g prints at most six significant digits per value, so a line such as "warp 0.5 -2" stays
    // far below the 96 bytes.
    char text[96];
    std::snprintf(text, sizeof text, "warp %g %g", x, y);
    calls.emplace_back(text);
    state.x = x;
    state.y = y;
}

void COffscreenPointer::setPointerHidden(bool hidden)
{
    calls.emplace_back(hidden ? "hide" : "show");
    isHidden = hidden;
}

COffscreenPointer& offscreenPointer()
{
    // Created on first use and kept for the process, so tests can script its state and read its
    // calls through offscreenPointer().
    static COffscreenPointer pointer;
    return pointer;
}

CPlatformPointer& pointerServices()
{
    return gChosenPointer ? *gChosenPointer : offscreenPointer();
}

void setPointerServices(CPlatformPointer* services)
{
    gChosenPointer = services;
}

int32_t COffscreenEventPump::dispatchPending(bool wait, int32_t maxCount, int32_t maxWaitMillis)
{
    char text[96];
    std::snprintf(text, sizeof text, "dispatch %s %d %d", wait ? "wait" : "nowait", maxCount, maxWaitMillis);
    calls.emplace_back(text);
    return 0;
}

CPlatformEventPump& eventPump()
{
    // The off-screen pump is not reachable on its own; only eventPump() returns it, and only while
    // no pump is chosen.
    static COffscreenEventPump offscreen;
    return gChosenPump ? *gChosenPump : offscreen;
}

void setEventPump(CPlatformEventPump* pump)
{
    gChosenPump = pump;
}

namespace {

std::map<const CPlatformWindow*, CPlatformInputSink*>& inputSinks()
{
    // Keyed by window address; a function-local static, so the map exists before its first use
    // from any caller.
    static std::map<const CPlatformWindow*, CPlatformInputSink*> sinks;
    return sinks;
}

}  // namespace

void setWindowInputSink(const CPlatformWindow* window, CPlatformInputSink* sink)
{
    // A null sink erases the entry so no stale address stays behind; erasing an unknown window
    // does nothing, and a second sink replaces the first.
    if (sink == nullptr)
        inputSinks().erase(window);
    else
        inputSinks()[window] = sink;
}

CPlatformInputSink* findWindowInputSink(const CPlatformWindow* window)
{
    auto it = inputSinks().find(window);
    return it == inputSinks().end() ? nullptr : it->second;
}

}  // namespace qel::platform
