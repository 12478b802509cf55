#include "Audio/Processes/CModDiffusor.h"

#include "Audio/CAudioEnv.h"
#include "Audio/Processes/CAudioProcessBase.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessTerminal.h"
#include "Audio/Processes/CModDiffusorGroup.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>
#include <cstring>

namespace qel {

namespace {
int32_t roundedInt(double v, int32_t lo, int32_t hi)
{
    if (!(v == v))
        return 0;
    double r = std::round(v);
    return r < lo ? lo : (r > hi ? hi : int32_t(r));
}
}  // namespace

CModDiffusorModule::~CModDiffusorModule() { CModDiffusorChannel::abandon(player); }

void CModDiffusorModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModDiffusorModule::readRequest(CDiffusorRequest& r)
{
    r.bandCount = roundedInt(readParam(params[0].storage, 0.0), 0, CDiffusorRequest::kMaxBands);
    for (int32_t i = 0; i < r.bandCount; ++i) {
        r.freqs[i] = readParamValue(params[1].storage, group, element + i, 1000.0);
        r.times[i] = readParamValue(params[4].storage, group, element + i, 0.01);
        r.dryMix[i] = readParamValue(params[7].storage, group, element + i, 0.0);
    }
    r.bandwidth = readParam(params[2].storage, 1.0);
    r.gain = readParam(params[3].storage, 1.0);
    r.type = roundedInt(readParam(params[5].storage, 0.0), INT32_MIN, INT32_MAX);
    r.seed = roundedInt(readParam(params[6].storage, 0.0), INT32_MIN, INT32_MAX);
    r.channelSeed = isOn(readParam(params[8].storage, 0.0)) ? (channelKey > 0 ? channelKey : 0) * 128 : 0;
    r.generator = roundedInt(readParam(params[9].storage, 0.0), INT32_MIN, INT32_MAX);
    r.sampleRate = sampleRate;
}

void CModDiffusorModule::readHostState()
{
    const CAudioProcessContext* context = owner ? owner->context : nullptr;
    const CAudioEnv* env = context ? context->env : nullptr;
    player->setOffline(env && env->isOffline.load(std::memory_order_relaxed));
    // A graph run without a host (tests, tools) is set up from the start.
    player->setSetUp(!env || env->isProcessingSetUp.load(std::memory_order_relaxed));
}

void CModDiffusorModule::update()
{
    if (!player) {
        // Room for the longest band (0.25 s) with its filter's ringing and the worker's lead, so that a
        // change in real time rarely has to grow the history (and meanwhile hear less of it).
        // The channels of one terminal change together (CModDiffusorGroup.h).
        CModDiffusorGroup* group = nullptr;
        for (int32_t i = 0; owner && i < owner->slotCount() && !group; ++i) {
            auto* sibling = static_cast<CModDiffusorModule*>(owner->slotAt(i)->module);
            if (sibling != this && sibling && sibling->player)
                group = sibling->player->group();
        }
        player = CModDiffusorChannel::create(int64_t(sampleRate * kHistorySeconds), group);
        if (owner && owner->context)
            player->group()->attach(&owner->context->changes, &owner->context->hold);
        player->setSlotBase(channelKey > 0 ? channelKey : 0);
    }
    readHostState();
    player->setFadeLength(int32_t(std::round(kFadeSeconds * sampleRate)));
    readRequest(player->request());
    if (isFullUpdate)
        player->install();  // a new layout starts from silence with its response in place
    else
        player->publish();
}

void CModDiffusorModule::reset()
{
    if (player)
        player->reset();
}

void CModDiffusorModule::process()
{
    const int32_t n = blockLength;
    double* out = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
    double* in = inputBuffer(0);
    // Convolving silence only to fill the pools' free lists would cost as much as a block of audio.
    const CAudioProcessContext* context = owner ? owner->context : nullptr;
    const bool warming = context && context->env && context->env->isWarmingBuffers;
    if (player && in && !warming) {
        readHostState();
        player->process(in, out, n);
    } else {
        std::memset(out, 0, sizeof(double) * size_t(n > 0 ? n : 0));
    }
    channels[0].buffer = out;
}

}  // namespace qel
