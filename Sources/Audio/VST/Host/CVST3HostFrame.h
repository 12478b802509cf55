// The host's side of an editor: the plug frame a view is given in setFrame and the Linux run loop that frame
// offers, driven by a poll loop of its own (runFor / runOnce), as a DAW's main loop drives it. Descriptors
// are watched for readability, timers fire at their period on the monotonic clock. Every registration is
// counted, so tests can see that a closed editor left nothing behind. Like a DAW's loop, it watches a
// descriptor for one handler only (a second registration of the same descriptor is refused), and several
// frames can offer one loop, as a DAW's plug-in windows all live on its one main loop (sharedLoop).
//
// Some hosts also call the loop's handlers from a thread of their own (an engine thread); startForeignCalls
// does the same: a second thread calls every registered descriptor handler and timer, ready or not, until
// stopForeignCalls.
//
// Threads: the thread that drives the instance; registrations may also come while the foreign caller runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace qel::host {

class CVST3HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    CVST3HostFrame() = default;
    virtual ~CVST3HostFrame();
    CVST3HostFrame(const CVST3HostFrame&) = delete;
    CVST3HostFrame& operator=(const CVST3HostFrame&) = delete;

    // --- IPlugFrame: a resize request is granted at once ---
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) SMTG_OVERRIDE;

    // --- IRunLoop ---
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) SMTG_OVERRIDE;

    // The frame lives on the host's stack or heap: references are not counted.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    // Waits up to maxWaitMillis for a readable descriptor or a due timer and serves what is ready; returns
    // the number of handler calls.
    int32_t runOnce(int32_t maxWaitMillis);
    // Serves the loop for about `millis` milliseconds.
    int32_t runFor(int32_t millis);

    // A second thread calls every handler each `periodMicros` microseconds until stopForeignCalls (or the end).
    void startForeignCalls(int32_t periodMicros);
    void stopForeignCalls();
    // Handler calls the foreign thread has made.
    int64_t foreignCallCount() const { return foreignCalls.load(); }

    int32_t eventHandlerCount() const;
    int32_t timerCount() const;
    // Registrations made and undone since construction.
    int32_t registeredTotal = 0;
    int32_t unregisteredTotal = 0;
    // When false the frame offers no run loop (queryInterface refuses IRunLoop).
    bool offersRunLoop = true;
    // When set, the frame offers this frame's run loop instead of its own.
    CVST3HostFrame* sharedLoop = nullptr;
    std::vector<Steinberg::ViewRect> resizeRequests;

private:
    struct CWatch {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct CTimerEntry {
        Steinberg::Linux::ITimerHandler* handler;
        int64_t periodNanos;
        int64_t dueNanos;
    };
    void callFromForeignThread(int32_t periodMicros);

    mutable std::mutex lock;  // the registrations, while a foreign caller runs
    std::vector<CWatch> watches;
    std::vector<CTimerEntry> timers;
    std::thread foreignCaller;
    std::atomic<bool> isForeignCallerRunning{false};
    std::atomic<int64_t> foreignCalls{0};
};

}  // namespace qel::host
