// The table of exit handlers.
#include "Core/CExitHandlers.h"

#include "Platform/CPlatformFatal.h"

namespace qel {

namespace {

struct CExitEntry {
    const char* name;
    CExitHandler handler;
};

constinit CExitEntry gHandlers[kMaxExitHandlers] = {};
constinit int32_t gHandlerCount = 0;

}  // namespace

void registerExitHandler(const char* name, CExitHandler handler) {
    if (gHandlerCount >= kMaxExitHandlers) platform::platformFatal("too many exit handlers");
    gHandlers[gHandlerCount++] = CExitEntry{name, handler};
}

void runExitHandlers() {
    // Take each handler off the table before running it, so that one that registers another (or runs the
    // list again) never sees itself.
    while (gHandlerCount > 0) {
        const CExitEntry entry = gHandlers[--gHandlerCount];
        gHandlers[gHandlerCount] = CExitEntry{};
        if (entry.handler != nullptr) entry.handler();
    }
}

int32_t exitHandlerCount() { return gHandlerCount; }

const char* exitHandlerName(int32_t index) {
    return index >= 0 && index < gHandlerCount ? gHandlers[index].name : nullptr;
}

}  // namespace qel
