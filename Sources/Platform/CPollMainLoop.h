// Our own main loop for stand-alone tools and tests: a set of periodic timers and a wait on a timerfd (armed
// for the next due timer) and an eventfd (woken by quit, wake and timer changes from other threads).
//
// Time comes from a CLoopClock: the real one reads the monotonic clock; tests hand in a CVirtualClock,
// move it with advance() and call runDue(), so timer tests never sleep.
//
// A timer that falls behind (the loop was busy or the clock jumped) fires once and is then due one interval
// after the current time: late firings are dropped, never bunched.
//
// Threads: one thread drives the loop (run, runOnce, runDue) and receives every callback; installTimer,
// removeTimer, wake and quit may come from any thread (see CMainLoopTimers.h for remove's wait).
// Cost: install and remove are O(number of timers); each wait is one poll; nothing allocates while firing.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/CMainLoopTimers.h"

namespace qel::platform {

class CLoopClock {
public:
    virtual ~CLoopClock() = default;
    virtual uint64_t nowNanos() const = 0;
};

// A clock that moves only when told to.
class CVirtualClock final : public CLoopClock {
public:
    uint64_t nowNanos() const override { return m_now; }
    void advance(uint64_t nanos) { m_now += nanos; }
    void advanceSeconds(double seconds) { m_now += uint64_t(seconds * 1e9 + 0.5); }
private:
    uint64_t m_now = 1000000000;  // away from zero, so "due at 0" never means "due now" by accident
};

class CPollMainLoop final : public CMainLoopTimerService {
public:
    // With a null clock the loop reads the system's monotonic clock. The clock must outlive the loop.
    explicit CPollMainLoop(const CLoopClock* clock = nullptr);
    ~CPollMainLoop() override;
    CPollMainLoop(const CPollMainLoop&) = delete;
    CPollMainLoop& operator=(const CPollMainLoop&) = delete;

    bool installTimer(double firstDelay, double interval, CMainLoopTimerCallback callback, void* userData,
                      CMainLoopTimerId& id) override;
    void removeTimer(CMainLoopTimerId id) override;

    // Fires every timer that is due now, earliest first, each at most once; returns how many fired.
    int runDue();
    // Waits until a timer is due, wake or quit is called, or maxWaitNanos passes (negative: no limit),
    // then runs what is due. Returns false once quit was called.
    bool runOnce(int64_t maxWaitNanos);
    // Runs until quit.
    void run();
    void quit();
    void wake();
    // Installed timers (for tests and diagnostics).
    int timerCount() const;
    // Time until the earliest timer is due, 0 when one is due now, -1 when there is none.
    int64_t nanosUntilNextTimer() const;

private:
    struct CTimer {
        CMainLoopTimerId id;
        uint64_t due;
        uint64_t interval;
        CMainLoopTimerCallback callback;
        void* userData;
    };
    uint64_t now() const;
    int64_t nanosUntilNextLocked() const;

    const CLoopClock* m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_callbackDone;
    std::vector<CTimer> m_timers;
    CMainLoopTimerId m_lastId = 0;
    CMainLoopTimerId m_firingId = 0;       // the timer whose callback runs now, 0 when none
    std::thread::id m_firingThread;
    bool m_quit = false;
    int m_timerFd = -1;
    int m_wakeFd = -1;
};

}  // namespace qel::platform
