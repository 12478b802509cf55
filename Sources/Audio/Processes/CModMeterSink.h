// Where a meter's snapshots go: the instance's visualisation collector, reached through the process
// context. Until the collector is part of the build, a recorder stands in for it and keeps the last
// snapshots of every stream in a fixed ring, so that tests can read what would have been published.
//
// Threads: meterStream at set-up; meterSubmit on the audio thread (no allocation, no lock in the stand-in).
#pragma once
#include <atomic>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CString.h"

namespace qel {

struct CAudioProcessContext;

struct CMeterSnapshot {
    const void* stream = nullptr;
    int32_t channel = 0;
    int32_t group = 0;
    int32_t element = 0;
    double time = 0.0;
    double level = 0.0;
    double peak = 0.0;
};

// The stream a meter publishes to, named after its process.
const void* meterStream(CAudioProcessContext* context, const CString& name);
// Hands one snapshot over.
void meterSubmit(CAudioProcessContext* context, const CMeterSnapshot& snapshot);
// The environment's stream time and visualisation frame rate (0 and 30 while the context has none).
double meterStreamTime(CAudioProcessContext* context);
double meterFrameRate(CAudioProcessContext* context);

// The stand-in's record: the newest kMeterRecords snapshots of all streams, in submission order.
class CMeterRecorder {
public:
    static constexpr int32_t kRecords = 4096;
    static CMeterRecorder& get();
    void add(const CMeterSnapshot& s);
    // Snapshots recorded since the last clear (at most kRecords; the oldest are dropped).
    int32_t count() const;
    const CMeterSnapshot& at(int32_t i) const;
    void clear();
    // The name a stream handle stands for.
    static const char* streamName(const void* stream);

private:
    CMeterSnapshot m_records[kRecords];
    std::atomic<int64_t> m_written{0};
};

}  // namespace qel
