#include "Audio/Processes/CModMeterSink.h"

#include <cstring>
#include <mutex>

namespace qel {

namespace {
// Stream names of the stand-in: a fixed table, filled at set-up.
constexpr int32_t kMaxStreams = 64;
char gStreamNames[kMaxStreams][128];
int32_t gStreamCount = 0;
std::mutex gStreamMutex;
}  // namespace

const void* meterStream(CAudioProcessContext*, const CString& name)
{
    std::lock_guard<std::mutex> guard(gStreamMutex);
    CByteArray utf8 = name.toUtf8();
    const char* text = reinterpret_cast<const char*>(utf8.items());
    for (int32_t i = 0; i < gStreamCount; ++i)
        if (std::strcmp(gStreamNames[i], text) == 0)
            return gStreamNames[i];
    if (gStreamCount == kMaxStreams)
        return nullptr;
    std::strncpy(gStreamNames[gStreamCount], text, sizeof(gStreamNames[0]) - 1);
    return gStreamNames[gStreamCount++];
}

void meterSubmit(CAudioProcessContext*, const CMeterSnapshot& snapshot) { CMeterRecorder::get().add(snapshot); }

double meterStreamTime(CAudioProcessContext*) { return 0.0; }

double meterFrameRate(CAudioProcessContext*) { return 30.0; }

CMeterRecorder& CMeterRecorder::get()
{
    static CMeterRecorder recorder;
    return recorder;
}

void CMeterRecorder::add(const CMeterSnapshot& s)
{
    int64_t i = m_written.load(std::memory_order_relaxed);
    m_records[i % kRecords] = s;
    m_written.store(i + 1, std::memory_order_release);
}

int32_t CMeterRecorder::count() const
{
    int64_t n = m_written.load(std::memory_order_acquire);
    return int32_t(n < kRecords ? n : kRecords);
}

const CMeterSnapshot& CMeterRecorder::at(int32_t i) const
{
    int64_t n = m_written.load(std::memory_order_acquire);
    int64_t first = n < kRecords ? 0 : n - kRecords;
    return m_records[(first + i) % kRecords];
}

void CMeterRecorder::clear() { m_written.store(0, std::memory_order_release); }

const char* CMeterRecorder::streamName(const void* stream) { return static_cast<const char*>(stream); }

}  // namespace qel
