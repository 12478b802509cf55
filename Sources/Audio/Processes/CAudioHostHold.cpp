#include "Audio/Processes/CAudioHostHold.h"

#include "Platform/CMonotonicClock.h"
#include "Platform/CRealTimeThread.h"

namespace qel {

void CAudioHostHold::endCall(int32_t n, double rate)
{
    const bool asked = m_asked;
    m_asked = false;
    if (!asked || n <= 0 || !(rate > 0.0)) {
        m_held = false;
        return;
    }
    const uint64_t now = platform::monotonicNanos();
    if (!m_held) {
        m_held = true;
        m_due = now;
        return;
    }
    const uint64_t half = uint64_t(0.5e9 * double(n) / rate);
    m_due += half;
    if (m_due > now)
        platform::realTimePause(int64_t(m_due - now < half ? m_due - now : half));
}

}  // namespace qel
