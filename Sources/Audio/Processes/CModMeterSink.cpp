#include "Audio/Processes/CModMeterSink.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Processes/CAudioProcessContext.h"

namespace qel {

CAudioVizStreamEntry* meterStream(CAudioProcessContext* context, const CString& name)
{
    if (!context || !context->vizCollector)
        return nullptr;
    return context->vizCollector->getVizEntry(name);
}

void meterSubmit(CAudioVizStreamEntry* stream, const CMeterSnapshot& s)
{
    if (!stream || !stream->owner)
        return;
    auto* record = new CAudioVizDataMeter();
    record->channel = s.channel;
    record->group = s.group;
    record->stackIndex = s.element;
    record->time = s.time;
    record->level = s.level;
    record->peak = s.peak;
    stream->owner->submitVizData(stream, record);  // the collector owns the record from here
}

double meterStreamTime(CAudioProcessContext* context)
{
    if (!context || !context->env)
        return 0.0;
    platform::CUnfairLockGuard guard(context->env->lock);
    return context->env->timePosition;
}

double meterFrameRate(CAudioProcessContext* context)
{
    if (!context || !context->env)
        return 0.0;
    platform::CUnfairLockGuard guard(context->env->lock);
    return context->env->vizFrameRateBlock;
}

}  // namespace qel
