#include "Audio/Processes/CModDiffusorGroup.h"

#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Core/CPoolAllocator.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRealTimeThread.h"
#include <cstring>
#include <new>

namespace qel {

namespace {
// Input a waiting kernel catches up on per block in real time, beyond the block itself.
constexpr int64_t kCatchUpSlack = 256;

// Groups of the process with a change submitted and not yet taken up by the worker: a warm-up gives way to
// any of them, whichever instance it belongs to.
std::atomic<int32_t> gChangesWaiting{0};

}  // namespace

CModDiffusorGroup* CModDiffusorGroup::create()
{
    return new (poolAllocate(sizeof(CModDiffusorGroup))) CModDiffusorGroup();
}

CModDiffusorGroup::~CModDiffusorGroup()
{
    if (m_middle.load(std::memory_order_acquire) & kFresh)
        gChangesWaiting.fetch_sub(1, std::memory_order_relaxed);
    for (CResult& r : m_results)
        destroyResult(r);
    for (int32_t i = 0; i < m_count; ++i) {
        m_channels[i]->~CModDiffusorChannel();
        poolFree(m_channels[i]);
    }
}

void CModDiffusorGroup::destroyResult(CResult& r)
{
    for (CDiffusorKernel*& k : r.kernels) {
        CDiffusorKernel::destroy(k);
        k = nullptr;
    }
}

int32_t CModDiffusorGroup::join(CModDiffusorChannel* channel)
{
    if (m_count >= kMaxChannels)
        return -1;
    m_channels[m_count] = channel;
    m_members.fetch_add(1, std::memory_order_relaxed);
    return m_count++;
}

void CModDiffusorGroup::attach(CAudioChangeBarrier* barrier, CAudioHostHold* hold)
{
    if (m_barrier || !barrier)
        return;
    m_hold = hold;
    m_barrier = barrier;
    m_barrierSlot = barrier->join();
    report();
}

void CModDiffusorGroup::report()
{
    if (m_barrier)
        m_barrier->report(m_barrierSlot, changeOutstanding() ? m_firstOpen - 1 : CAudioChangeBarrier::kNone);
}

void CModDiffusorGroup::leave()
{
    if (m_members.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_barrier)
        m_barrier->leave(m_barrierSlot);
    CDiffusorWorker* worker = CDiffusorWorker::get();
    if (!worker) {
        this->~CModDiffusorGroup();
        poolFree(this);
        return;
    }
    // From here on only the worker touches the group: it destroys it when it next takes it.
    uint32_t old = m_state.fetch_or(kQueued | kAbandoned, std::memory_order_acq_rel);
    if (!(old & kQueued))
        worker->submit(this);
}

void CModDiffusorGroup::commit()
{
    bool changed = false;
    for (int32_t i = 0; i < m_count; ++i) {
        CModDiffusorChannel* c = m_channels[i];
        if (c->m_abandoned || !c->m_dirty)
            continue;
        c->m_dirty = false;
        // A request equal to the newest one (playing, or on its way) changes nothing.
        if (!c->m_installing && c->m_changeSerial > 0 && sameSettings(c->m_request, c->m_newest))
            continue;
        if (!changed) {
            const bool open = changeOutstanding();
            m_serial = m_barrier ? m_barrier->next() : m_serial + 1;
            if (!open) {
                m_firstOpen = m_serial;
                m_openedAt = platform::monotonicNanos();
                m_openedSample = m_samples;
            }
        }
        changed = true;
        c->m_newest = c->m_request;
        c->m_newest.serial = m_serial;
        c->m_changeSerial = m_serial;
        if (c->m_installing) {
            c->m_installing = false;
            c->m_minSerial = m_serial;
        }
    }
    if (!changed)
        return;
    report();
    if ((setUp || !quiet()) && !buildsHere())
        submit();  // the worker starts on it now
    else
        m_buildPending = true;
}

bool CModDiffusorGroup::idle(const CModDiffusorChannel* c) const
{
    // A channel that did not process in the last block (abandoned, or its module kept aside by a layout
    // change) neither holds a change back nor keeps the group from being quiet.
    return c->m_abandoned || c->m_blockSeen < m_blocks;
}

bool CModDiffusorGroup::quiet() const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (!idle(m_channels[i]) && !m_channels[i]->m_quiet)
            return false;
    return true;
}

bool CModDiffusorGroup::fading() const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (!idle(m_channels[i]) && m_channels[i]->fading())
            return true;
    return false;
}

bool CModDiffusorGroup::buildsHere() const
{
    return offline || (quiet() && !platform::isRealTimeThread()) || !CDiffusorWorker::get();
}

void CModDiffusorGroup::beginBlock(int32_t n, bool sound)
{
    commit();
    if (m_buildPending && (setUp || sound || !quiet())) {
        m_buildPending = false;
        if (buildsHere())
            buildHere();
        else
            submit();
    }
    takeReady(n);
    if (sound && !m_warmAsked)
        askWarm();
    m_samples += n > 0 ? n : 0;
    if (!offline && changeOutstanding() && !m_holding && !(m_resultMiddle.load(std::memory_order_relaxed) & kFresh))
        askHold();
}

void CModDiffusorGroup::askHold()
{
    // A host that runs blocks as fast as it can (rendering ahead in real-time mode) on a busy machine can
    // leave the worker without a core for seconds of audio. Once a change has waited for more audio than any
    // host buffer holds, and the blocks have come more than twice as fast as real time since it was made, the
    // instance holds the host to twice real time until the worker's result is there (CAudioHostHold.h): the
    // host has time to spare, the worker gets a core, and the change is heard within a bounded stretch of
    // audio. A host paced by its device never comes here.
    const double rate = m_count > 0 ? m_channels[0]->m_newest.sampleRate : 0.0;
    const int64_t waited = m_samples - m_openedSample;
    if (!m_hold || !(rate > 0.0) || double(waited) < kPatientSeconds * rate)
        return;
    const double seconds = 1e-9 * double(platform::monotonicNanos() - m_openedAt);
    if (double(waited) / (2.0 * rate) > seconds)
        m_hold->ask();
}

void CModDiffusorGroup::reset()
{
    if (!changeOutstanding())
        return;
    // A result being caught up was primed on the history the reset ended, and the build below outdates it.
    if (m_holding) {
        CResult& r = m_results[m_resultFront];
        for (int32_t i = 0; i < m_count; ++i) {
            if (r.kernels[i])
                m_channels[i]->retire(r.kernels[i]);
            r.kernels[i] = nullptr;
        }
        m_holding = false;
    }
    m_buildPending = true;
}

void CModDiffusorGroup::buildHere()
{
    CDiffusorResponse scratch;
    for (int32_t i = 0; i < m_count; ++i) {
        CModDiffusorChannel* c = m_channels[i];
        if (c->m_abandoned || c->m_changeSerial <= c->m_heardSerial)
            continue;
        c->take(c->buildKernel(c->m_newest, scratch, false));
    }
    m_takenSerial = m_serial;
    report();
}

void CModDiffusorGroup::askWarm()
{
    // The group's first responses play sound: the worker readies the memory of the next change's kernels
    // now, while nothing waits for it, so that the first change is built and primed as fast as later ones
    // (whose kernels reuse the memory of those they replace). Not at the activation, whose silent blocks the
    // host waits for. Real time only; once per group.
    if (m_warmAsked || offline || !CDiffusorWorker::get())
        return;
    int32_t live = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_channels[i]->m_abandoned || !m_channels[i]->m_current)
            continue;
        if (live++ == 0)
            m_warmRequest = m_channels[i]->m_current->request;
    }
    if (live == 0)
        return;
    m_warmAsked = true;
    m_warmCount = live;
    const uint32_t old = m_state.fetch_or(kQueued | kWarm, std::memory_order_acq_rel);
    if (!(old & kQueued))
        CDiffusorWorker::get()->submit(this);
}

void CModDiffusorGroup::submit()
{
    CSnapshot& s = m_snapshots[m_back];
    s.serial = m_serial;
    s.count = m_count;
    for (int32_t i = 0; i < m_count; ++i) {
        CModDiffusorChannel* c = m_channels[i];
        s.channels[i] = c->m_abandoned ? nullptr : c;
        s.changed[i] = c->m_changeSerial;
        s.floor[i] = c->m_heardSerial;
        if (s.changed[i] > s.floor[i])
            s.requests[i] = c->m_newest;
    }
    const int32_t old = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel);
    if (!(old & kFresh))
        gChangesWaiting.fetch_add(1, std::memory_order_relaxed);
    m_back = old & 3;
    if (!(m_state.fetch_or(kQueued, std::memory_order_acq_rel) & kQueued))
        CDiffusorWorker::get()->submit(this);
}

void CModDiffusorGroup::takeReady(int32_t n)
{
    if (!m_holding) {
        if (!(m_resultMiddle.load(std::memory_order_relaxed) & kFresh))
            return;
        // In real time a result waits for the running crossfade (offline, a channel queues it).
        if (!offline && fading())
            return;
        m_resultFront = m_resultMiddle.exchange(m_resultFront, std::memory_order_acq_rel) & 3;
        m_holding = true;
        CResult& r = m_results[m_resultFront];
        for (int32_t i = 0; i < m_count; ++i) {
            CDiffusorKernel*& k = r.kernels[i];
            CModDiffusorChannel* c = m_channels[i];
            if (k && (c->m_abandoned || k->serial < c->m_minSerial || k->serial <= c->m_heardSerial)) {
                c->retire(k);  // outdated: an install or a build here came after it
                k = nullptr;
            }
        }
    }
    CResult& r = m_results[m_resultFront];
    // Real time: the kernels catch up on what was written since the worker primed them, a bounded stretch
    // per block, so that a change taken never costs the block more than about two more blocks' convolution.
    // What came during a crossfade it waited for is heard at once.
    bool caughtUp = true;
    for (int32_t i = 0; i < m_count; ++i) {
        const int64_t most = 2 * int64_t(n > 0 ? n : 0) + kCatchUpSlack + m_channels[i]->m_fadeLength;
        if (r.kernels[i] && !m_channels[i]->advance(r.kernels[i], offline ? INT64_MAX : most))
            caughtUp = false;
    }
    if (!caughtUp)
        return;
    for (int32_t i = 0; i < m_count; ++i) {
        if (r.kernels[i])
            m_channels[i]->take(r.kernels[i]);
        r.kernels[i] = nullptr;
    }
    if (r.serial > m_takenSerial)
        m_takenSerial = r.serial;
    // Changes made since the snapshot are still on their way; what waited for this one is released.
    m_firstOpen = m_serial;
    report();
    m_holding = false;
}

void CModDiffusorGroup::work(CDiffusorResponse& scratch)
{
    uint32_t state = m_state.fetch_and(~(kQueued | kWarm), std::memory_order_acq_rel);
    if (state & kAbandoned) {
        this->~CModDiffusorGroup();
        poolFree(this);
        return;
    }
    buildNewest(scratch);
    // After the build, which a change may be waiting for.
    if (state & kWarm)
        CDiffusorKernel::warmSpares(m_warmRequest, scratch, m_warmCount, &changeWaits, this);
}

bool CModDiffusorGroup::changeWaits(const void*)
{
    return gChangesWaiting.load(std::memory_order_relaxed) > 0;
}

void CModDiffusorGroup::buildNewest(CDiffusorResponse& scratch)
{
    if (!(m_middle.load(std::memory_order_acquire) & kFresh))
        return;  // the newest snapshot was built already
    m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & 3;
    gChangesWaiting.fetch_sub(1, std::memory_order_relaxed);
    const CSnapshot& s = m_snapshots[m_front];
    bool build[kMaxChannels] = {};
    bool any = false;
    for (int32_t i = 0; i < s.count; ++i) {
        const uint64_t done = m_built[i] > s.floor[i] ? m_built[i] : s.floor[i];
        build[i] = s.channels[i] && s.changed[i] > done;
        any = any || build[i];
    }
    if (!any)
        return;
    // A result the audio side has not taken yet is extended rather than replaced when it holds kernels of
    // channels this build leaves alone: no change is lost.
    bool keeps = false;
    for (int32_t i = 0; i < s.count && !keeps; ++i)
        keeps = m_published[i] && !build[i];
    int32_t middle = m_resultMiddle.load(std::memory_order_acquire);
    if (keeps && (middle & kFresh) &&
        m_resultMiddle.compare_exchange_strong(middle, m_resultBack, std::memory_order_acq_rel))
        m_resultBack = middle & 3;
    else
        std::memset(m_published, 0, sizeof(m_published));
    CResult& r = m_results[m_resultBack];
    for (int32_t i = 0; i < s.count; ++i) {
        if (!build[i])
            continue;
        CDiffusorKernel::destroy(r.kernels[i]);
        r.kernels[i] = s.channels[i]->buildKernel(s.requests[i], scratch, true);
        m_built[i] = s.changed[i];
        m_published[i] = true;
    }
    r.serial = s.serial;
    const int32_t old = m_resultMiddle.exchange(m_resultBack | kFresh, std::memory_order_acq_rel);
    m_resultBack = old & 3;
    // A result never taken is outdated by this one.
    destroyResult(m_results[m_resultBack]);
}

}  // namespace qel
