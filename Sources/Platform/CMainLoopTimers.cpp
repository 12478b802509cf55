/*
 * Hands out the timer service in use: a service set with setMainLoopTimerService wins; otherwise
 * the process's own CPollMainLoop, built on first use, answers.
 */
#include "Platform/CMainLoopTimers.h"

#include <atomic>
#include <cmath>

#include "Platform/CPollMainLoop.h"

namespace qel::platform {

namespace {

std::atomic<CMainLoopTimerService*> gService{nullptr};

CPollMainLoop& ownLoop()
{
    static CPollMainLoop loop;
    return loop;
}

}  // namespace

bool isValidTimerPeriod(double seconds)
{
    // NaN and infinities fail isfinite first; zero, negatives and values above kMaxTimerSeconds
    // fail the range test.
    return std::isfinite(seconds) && seconds > 0.0 && seconds <= kMaxTimerSeconds;
}

CMainLoopTimerService& mainLoopTimerService()
{
    CMainLoopTimerService* service = gService.load(std::memory_order_acquire);
    return service != nullptr ? *service : ownLoop();
}

void setMainLoopTimerService(CMainLoopTimerService* service)
{
    gService.store(service, std::memory_order_release);
}

}  // namespace qel::platform
