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
    // Nobody listens (no editor, no export slot): a record would only be made to be thrown away, and the
    // audio thread would pay a pooled allocation and a free for it. The count is the audio thread's own.
    if (!stream || !stream->owner || stream->listenCount <= 0)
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

// Both values are written by the wrapper on the audio thread, which meters run on: they are read without the
// environment's lock, which a message thread may hold.
double meterStreamTime(CAudioProcessContext* context)
{
    if (!context || !context->env)
        return 0.0;
    return context->env->timePosition;
}

double meterFrameRate(CAudioProcessContext* context)
{
    if (!context || !context->env)
        return 0.0;
    return context->env->vizFrameRateBlock;
}

}  // namespace qel
