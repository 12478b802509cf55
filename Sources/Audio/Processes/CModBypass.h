// "audio:modBypass": passes one channel, replaces it by the matching channel of a second input (bypass on),
// or mutes it with guard noise (bypass on without a second input, or group solo active for other groups).
// The product uses it as "modBypass" (the host's "Bypass" switch; the unprocessed input on port 1) and as
// "modGroupSolo" (only mutes the groups that are not soloed while some group is). Passing either input is
// by reference; the terminal crossfades between instances on every change (smooth update).
//
// Parameters by index: 0 "enable" (off without values), 1 "group-solo" (per group, element 0; allocated for
// all groups). Threads: audio thread only; setup takes the framework's seed (one atomic increment).
//
// An instance whose very first update already replaces or mutes its channel (the group-solo stage enters
// the chain because a group was just soloed) fades from the signal it receives to its output over the
// terminal's crossfade length, so that entering the chain never steps; the terminal crossfades every later
// change.
#pragma once
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModBypassModule : public CAudioModule {
public:
    void setup() override;
    void update() override;
    void process() override;
    void registerParams() override;

    static constexpr int32_t kParamCount = 2;
    CModuleParam params[kParamCount];
    bool passMain = false;
    bool muted = false;
    CTessGenState noise;
    CAudioChannelEntry** second = nullptr;
    bool hasRun = false;       // processed at least one block
    int32_t rampPosition = 0;  // samples of the entry fade done
    int32_t rampLength = 0;    // 0: no entry fade
};

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};
class CModBypassDef : public CModuleDef<CModBypass> {};

}  // namespace qel
