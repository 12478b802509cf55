/*
 * Runs the poll main loop on Linux. Each wait ends at a timerfd armed for the earliest due timer
 * or an eventfd written by wake, and runDue then fires the timers that are due. One mutex guards
 * the timer list, the quit flag and the record of which timer is firing on which thread. runDue
 * releases the mutex around each callback, so callbacks may install or remove timers. removeTimer
 * called from another thread waits on the condition variable until a firing of that timer has
 * ended.
 */
#include "Platform/CPollMainLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qel::platform {

namespace {

uint64_t systemNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock is not moved when the wall clock is set.
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t toNanos(double seconds)
{
    // Rounds to the nearest nanosecond instead of truncating: 1.4 ns gives 1 and 1.6 ns gives 2.
    return uint64_t(seconds * 1e9 + 0.5);
}

void drain(int fd)
{
    uint64_t value;
    // Both descriptors are non-blocking, so the read fails once the counter is empty and the loop
    // ends.
    while (read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

CPollMainLoop::CPollMainLoop(const CLoopClock* clock) : m_clock(clock)
{
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CPollMainLoop::~CPollMainLoop()
{
    if (m_timerFd >= 0)
        close(m_timerFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

uint64_t CPollMainLoop::now() const
{
    return m_clock != nullptr ? m_clock->nowNanos() : systemNanos();
}

bool CPollMainLoop::installTimer(double firstDelay, double interval, CMainLoopTimerCallback callback,
                                 void* userData, CMainLoopTimerId& id)
{
    if (callback == nullptr || !isValidTimerPeriod(firstDelay) || !isValidTimerPeriod(interval))
        return false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        id = ++m_lastId;
        // due is an absolute time on the loop's clock.
        m_timers.push_back(CTimer{id, now() + toNanos(firstDelay), toNanos(interval), callback, userData});
    }
    // Writing the eventfd ends a running poll, so runOnce recomputes its wait including the new
    // timer.
    wake();  // a waiting loop re-arms for the new timer
    return true;
}

void CPollMainLoop::removeTimer(CMainLoopTimerId id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [id](const CTimer& t) { return t.id == id; }),
                   m_timers.end());
    // The callback may be running on the loop's thread right now; its user data must stay valid until it
    // returns. From the loop's own thread (a callback removing a timer) there is nothing to wait for.
    if (m_firingThread != std::this_thread::get_id())
        m_callbackDone.wait(lock, [&] { return m_firingId != id; });
}

int CPollMainLoop::runDue()
{
    int fired = 0;
    // start is read once per call. Rescheduled timers become due after start, which ends the
    // round.
    const uint64_t start = now();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The earliest due timer that has not fired in this round; timers rescheduled in this round are due
        // after `start`, so each fires at most once.
        CTimer* next = nullptr;
        for (CTimer& timer : m_timers) {
            if (timer.due <= start && (next == nullptr || timer.due < next->due))
                next = &timer;
        }
        if (next == nullptr)
            break;
        // For example, with interval 10, due 100 and now 135, due first becomes 110, which is not
        // after 135, so it jumps to 145: one firing, and the missed ones are dropped.
        const uint64_t current = std::max(now(), start);
        next->due += next->interval;
        if (next->due <= current)
            next->due = current + next->interval;
        // Copied before unlocking, because another thread may erase timers and shift the vector
        // under `next`.
        const CTimer timer = *next;
        m_firingId = timer.id;
        m_firingThread = std::this_thread::get_id();
        lock.unlock();
        timer.callback(timer.userData);
        ++fired;
        lock.lock();
        m_firingId = 0;
        m_firingThread = std::thread::id();
        // Releases any removeTimer waiting for this firing to end.
        m_callbackDone.notify_all();
    }
    return fired;
}

int64_t CPollMainLoop::nanosUntilNextLocked() const
{
    if (m_timers.empty())
        return -1;
    uint64_t earliest = m_timers.front().due;
    for (const CTimer& timer : m_timers)
        earliest = std::min(earliest, timer.due);
    const uint64_t current = now();
    return earliest <= current ? 0 : int64_t(earliest - current);
}

int64_t CPollMainLoop::nanosUntilNextTimer() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return nanosUntilNextLocked();
}

int CPollMainLoop::timerCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_timers.size());
}

bool CPollMainLoop::runOnce(int64_t maxWaitNanos)
{
    int64_t wait;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_quit)
            return false;
        wait = nanosUntilNextLocked();
    }
    // With no timers (-1) and a limit of 5000000, the wait becomes 5000000. A negative limit keeps
    // the timer's wait, which may be -1.
    if (maxWaitNanos >= 0 && (wait < 0 || wait > maxWaitNanos))
        wait = maxWaitNanos;
    // A wait of 0 means a timer is due now, so the poll is skipped.
    if (wait != 0) {
        // The timerfd ends the wait with nanosecond resolution; poll's own timeout stays off.
        itimerspec spec{};
        // For -1, spec stays all zero, which disarms the timerfd, so only the eventfd can end the
        // poll.
        if (wait > 0) {
            spec.it_value.tv_sec = time_t(wait / 1000000000);
            spec.it_value.tv_nsec = long(wait % 1000000000);
        }
        timerfd_settime(m_timerFd, 0, &spec, nullptr);
        pollfd fds[2] = {{m_timerFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A signal that interrupts poll restarts it.
        while (poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        // Both descriptors are emptied so the next poll does not return at once on leftover
        // readiness.
        drain(m_timerFd);
        drain(m_wakeFd);
    }
    runDue();
    std::lock_guard<std::mutex> guard(m_mutex);
    return !m_quit;
}

void CPollMainLoop::run()
{
    while (runOnce(-1)) {
    }
}

void CPollMainLoop::quit()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_quit = true;
    }
    wake();
}

void CPollMainLoop::wake()
{
    const uint64_t one = 1;
    // Adds one to the eventfd counter; several wakes before a poll collapse into one, and a failed
    // write is ignored.
    [[maybe_unused]] ssize_t written = write(m_wakeFd, &one, sizeof one);
}

}  // namespace qel::platform
