#include "Audio/Processes/CModDiffusorChannel.h"

#include "Audio/Processes/CModDiffusorGroup.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CDiffusorResponse.h"
#include "Platform/CRealTimeThread.h"
#include <cmath>
#include <cstring>
#include <new>

namespace qel {

namespace {
constexpr int32_t kChunk = 256;               // samples of a kernel's run held on the stack
constexpr int64_t kFirstHistory = 65536;      // history of a new channel, in samples
constexpr int64_t kHistorySlack = 32768;      // history beyond twice a response's length
constexpr int32_t kPrimeRounds = 16;
constexpr double kPi = 3.141592653589793;

int64_t historyNeed(const CDiffusorKernel* k) { return 2 * int64_t(k->length()) + kHistorySlack; }

// Reads samples [from, from + n) of the ring; relaxed atomic loads, because the writer may be at work.
void readHistory(const CDiffusorHistory* h, int64_t from, double* out, int32_t n)
{
    const int64_t mask = h->capacity - 1;
    for (int32_t i = 0; i < n; ++i)
        out[i] = std::atomic_ref<double>(h->samples[(from + i) & mask]).load(std::memory_order_relaxed);
}
}  // namespace

CModDiffusorChannel::CModDiffusorChannel(int64_t history)
{
    m_history.store(CDiffusorHistory::create(history > kFirstHistory ? history : kFirstHistory),
                    std::memory_order_relaxed);
}

CModDiffusorChannel* CModDiffusorChannel::create(int64_t history, CModDiffusorGroup* group)
{
    CDiffusorWorker::addUser();
    auto* channel = new (poolAllocate(sizeof(CModDiffusorChannel))) CModDiffusorChannel(history);
    int32_t index = group ? group->join(channel) : -1;
    if (index < 0) {
        group = CModDiffusorGroup::create();
        index = group->join(channel);
    }
    channel->m_group = group;
    channel->m_index = index;
    channel->m_blockSeen = group->m_blocks;
    return channel;
}

CModDiffusorChannel::~CModDiffusorChannel()
{
    CDiffusorHistory::destroy(m_history.exchange(nullptr, std::memory_order_acquire));
}

void CModDiffusorChannel::abandon(CModDiffusorChannel* channel)
{
    if (!channel)
        return;
    channel->retire(channel->m_current);
    channel->retire(channel->m_incoming);
    channel->retire(channel->m_pending);
    channel->m_current = channel->m_incoming = channel->m_pending = nullptr;
    channel->m_abandoned = true;
    channel->m_group->leave();  // from here on the channel belongs to its group
    CDiffusorWorker::removeUser();
}

void CModDiffusorChannel::retire(CDiffusorKernel* kernel)
{
    if (!kernel)
        return;
    if (CDiffusorWorker* worker = CDiffusorWorker::get())
        worker->retire(kernel);
    else
        CDiffusorKernel::destroy(kernel);
}

void CModDiffusorChannel::install()
{
    retire(m_current);
    retire(m_incoming);
    retire(m_pending);
    m_current = m_incoming = m_pending = nullptr;
    restartHistory();
    m_installing = true;
    publish();
}

void CModDiffusorChannel::publish()
{
    m_dirty = true;
    if (m_group->m_count == 1)
        m_group->commit();
}

void CModDiffusorChannel::setOffline(bool offline) { m_group->offline = offline; }

void CModDiffusorChannel::setSetUp(bool setUp) { m_group->setUp = setUp; }

CDiffusorKernel* CModDiffusorChannel::buildKernel(const CDiffusorRequest& r, CDiffusorResponse& scratch,
                                                  bool concurrent)
{
    const int32_t slot =
        !concurrent && m_group->offline && m_slotBase >= 0 ? m_slotBase + 4 * int32_t(r.serial & 1) : -1;
    CDiffusorKernel* k = CDiffusorKernel::build(r, scratch, slot);
    // Only the audio side replaces the ring, and the ring it lets go is destroyed on the worker, after this
    // work: reading it here is safe on either side.
    CDiffusorHistory* h = m_history.load(std::memory_order_acquire);
    if (h->capacity < historyNeed(k)) {
        k->history = CDiffusorHistory::create(historyNeed(k));  // adopted when the kernel is taken
        if (!concurrent) {
            adoptHistory(k);
            h = m_history.load(std::memory_order_relaxed);
        }
    }
    prime(k, h, concurrent);
    return k;
}

void CModDiffusorChannel::prime(CDiffusorKernel* k, CDiffusorHistory* h, bool concurrent)
{
    const uint32_t epoch = m_epoch.load(std::memory_order_acquire);
    const int64_t origin = m_origin.load(std::memory_order_acquire);
    const int64_t capacity = h->capacity;
    // Where to start: the oldest sample the response reaches from the newest one, but not before the
    // history began, nor where the writer may already be overwriting.
    auto startFor = [&](int64_t end) {
        int64_t start = end - k->length();
        const int64_t kept = m_writing.load(std::memory_order_relaxed) - capacity + (concurrent ? capacity / 8 : 0);
        if (start < kept)
            start = kept;
        return start < origin ? origin : start;
    };
    int64_t end = m_written.load(std::memory_order_acquire);
    int64_t pos = startFor(end);
    k->reset();
    double in[kChunk], out[kChunk];
    int32_t restarts = 0;
    bool gaveUp = false;
    int64_t roundStart = pos;
    for (int32_t round = 0; round < kPrimeRounds; ++round) {
        while (pos < end) {
            const int32_t c = end - pos < kChunk ? int32_t(end - pos) : kChunk;
            readHistory(h, pos, in, c);
            if (concurrent) {
                std::atomic_thread_fence(std::memory_order_acquire);
                if (pos < m_writing.load(std::memory_order_relaxed) - capacity) {
                    // The writer overtook this read: go on from where the ring still holds what the
                    // response reaches (or, after a few tries, leave the rest to the audio side).
                    end = m_written.load(std::memory_order_acquire);
                    gaveUp = ++restarts >= kPrimeRounds;
                    pos = gaveUp ? end : startFor(end);
                    k->reset();
                    continue;
                }
            }
            k->process(in, out, c);
            pos += c;
        }
        if (!concurrent || gaveUp)
            break;
        // Chase the writer while that pays: a writer that wrote half as much as this round primed (a host
        // running blocks faster than real time) is left to the audio side, which catches up a bounded stretch
        // per block (CModDiffusorGroup.h).
        const int64_t newest = m_written.load(std::memory_order_acquire);
        if (newest == pos || 2 * (newest - pos) >= pos - roundStart)
            break;
        end = newest;
        roundStart = pos;
    }
    // A kernel given up on has heard nothing: marked as before the history's start, it hears from the audio
    // side all of the input that still reaches its output.
    k->heardTo = gaveUp ? origin - 1 : pos;
    k->epoch = epoch;
}

void CModDiffusorChannel::adoptHistory(CDiffusorKernel* k)
{
    CDiffusorHistory* old = m_history.load(std::memory_order_relaxed);
    CDiffusorHistory* grown = k->history;
    if (!grown || grown->capacity <= old->capacity)
        return;  // stale: it goes with the kernel
    // The audio side is the ring's only writer: no sample changes while it is copied.
    const int64_t end = m_written.load(std::memory_order_relaxed);
    const int64_t origin = m_origin.load(std::memory_order_relaxed);
    int64_t from = end - old->capacity;
    if (from < origin)
        from = origin;
    for (int64_t t = from; t < end; ++t)
        grown->samples[t & (grown->capacity - 1)] = old->samples[t & (old->capacity - 1)];
    k->history = old;
    m_history.store(grown, std::memory_order_release);
}

bool CModDiffusorChannel::advance(CDiffusorKernel* k, int64_t most)
{
    const CDiffusorHistory* h = m_history.load(std::memory_order_relaxed);
    const int64_t end = m_written.load(std::memory_order_relaxed);
    const int64_t origin = m_origin.load(std::memory_order_relaxed);
    int64_t from = k->heardTo;
    if (k->epoch != m_epoch.load(std::memory_order_relaxed) || from < origin) {
        k->reset();  // primed on a history that has since restarted
        from = origin;
    }
    // A kernel that fell behind by more than its response hears only the part that still reaches the
    // output, from silence (the ring always holds it: it is at least twice the response).
    const int64_t reach = int64_t(k->length()) + kChunk;
    if (end - from > reach || end - from > h->capacity) {
        k->reset();
        from = end - (reach < h->capacity ? reach : h->capacity);
        if (from < origin)
            from = origin;
    }
    const int64_t stop = end - from > most ? from + most : end;
    double in[kChunk], out[kChunk];
    while (from < stop) {
        const int32_t c = stop - from < kChunk ? int32_t(stop - from) : kChunk;
        readHistory(h, from, in, c);
        k->process(in, out, c);
        from += c;
    }
    k->heardTo = from;
    k->epoch = m_epoch.load(std::memory_order_relaxed);
    return from == end;
}

void CModDiffusorChannel::take(CDiffusorKernel* k)
{
    adoptHistory(k);
    m_heardSerial = k->serial;
    // A kernel of the settings the channel ends on (after the running and the waiting crossfade) changes
    // nothing; one of the settings being faded to makes the waiting one stale. Otherwise a value asked for
    // again while it fades in would hold back the other one: a setting alternating faster than a crossfade
    // would fade from one value to the same value, over and over, never to the other.
    CDiffusorKernel* last = m_pending ? m_pending : (m_incoming ? m_incoming : m_current);
    if (last && sameSettings(k->request, last->request)) {
        retire(k);
        return;
    }
    if (m_incoming && sameSettings(k->request, m_incoming->request)) {
        retire(m_pending);
        m_pending = nullptr;
        retire(k);
        return;
    }
    advance(k, INT64_MAX);
    if (!m_current || m_quiet) {
        // Nothing audible to fade from.
        retire(m_current);
        retire(m_incoming);
        retire(m_pending);
        m_incoming = m_pending = nullptr;
        m_current = k;
    } else if (!m_incoming) {
        m_incoming = k;
        m_fadePosition = 0;
    } else {
        retire(m_pending);
        m_pending = k;
    }
}

void CModDiffusorChannel::writeHistory(const double* input, int32_t n)
{
    CDiffusorHistory* h = m_history.load(std::memory_order_relaxed);
    const int64_t start = m_written.load(std::memory_order_relaxed);
    const int64_t mask = h->capacity - 1;
    m_writing.store(start + n, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // In runs that end where the ring wraps (a block is one run, or two at the wrap): no index mask per sample.
    for (int32_t done = 0; done < n;) {
        const int64_t at = (start + done) & mask;
        const int32_t run = n - done < h->capacity - at ? n - done : int32_t(h->capacity - at);
        double* to = h->samples + at;
        const double* from = input + done;
        auto put = [&](int32_t i) { std::atomic_ref<double>(to[i]).store(from[i], std::memory_order_relaxed); };
        int32_t i = 0;
        for (; i + 4 <= run; i += 4) {
            put(i);
            put(i + 1);
            put(i + 2);
            put(i + 3);
        }
        for (; i < run; ++i)
            put(i);
        done += run;
    }
    m_written.store(start + n, std::memory_order_release);
}

void CModDiffusorChannel::restartHistory()
{
    m_origin.store(m_written.load(std::memory_order_relaxed), std::memory_order_release);
    m_epoch.fetch_add(1, std::memory_order_release);
    m_quiet = true;
}

void CModDiffusorChannel::process(const double* input, double* output, int32_t n)
{
    bool silent = true;
    for (int32_t i = 0; i < n && silent; ++i)
        silent = input[i] == 0.0;
    // The first channel of the group to process in a block steps the group for all of them.
    if (m_blockSeen >= m_group->m_blocks) {
        m_group->beginBlock(n, !silent);
        ++m_group->m_blocks;
    }
    m_blockSeen = m_group->m_blocks;
    writeHistory(input, n);
    if (!silent)
        m_quiet = false;
    if (m_current)
        m_current->process(input, output, n);
    else
        std::memset(output, 0, sizeof(double) * size_t(n > 0 ? n : 0));
    if (m_pending)
        hear(m_pending, input, n);
    if (m_incoming)
        playIncoming(input, output, n);
}

void CModDiffusorChannel::hear(CDiffusorKernel* k, const double* input, int32_t n)
{
    double out[kChunk];
    for (int32_t done = 0; done < n; done += kChunk)
        k->process(input + done, out, n - done < kChunk ? n - done : kChunk);
    k->heardTo = m_written.load(std::memory_order_relaxed);
}

void CModDiffusorChannel::playIncoming(const double* input, double* output, int32_t n)
{
    double chunk[kChunk];
    for (int32_t done = 0; done < n;) {
        int32_t c = n - done < kChunk ? n - done : kChunk;
        m_incoming->process(input + done, chunk, c);
        double* out = output + done;
        int32_t i = 0;
        for (; i < c && m_fadePosition < m_fadeLength; ++i, ++m_fadePosition) {
            double w = 0.5 - 0.5 * std::cos(kPi * m_fadePosition / m_fadeLength);
            out[i] = (chunk[i] - out[i]) * w + out[i];
        }
        for (; i < c; ++i)
            out[i] = chunk[i];
        done += c;
    }
    if (m_fadePosition >= m_fadeLength) {
        retire(m_current);
        m_current = m_incoming;
        m_incoming = nullptr;
        if (m_pending) {
            m_incoming = m_pending;  // it has heard every sample so far
            m_pending = nullptr;
            m_fadePosition = 0;
        }
    }
}

void CModDiffusorChannel::reset()
{
    // The newest kernel plays on from silence; the others would only fade between silences.
    CDiffusorKernel* newest = m_pending ? m_pending : (m_incoming ? m_incoming : m_current);
    if (newest != m_current)
        retire(m_current);
    if (newest != m_incoming)
        retire(m_incoming);
    if (newest != m_pending)
        retire(m_pending);
    m_current = newest;
    m_incoming = m_pending = nullptr;
    if (m_current)
        m_current->reset();
    restartHistory();
    if (m_current) {
        m_current->heardTo = m_written.load(std::memory_order_relaxed);
        m_current->epoch = m_epoch.load(std::memory_order_relaxed);
    }
    m_group->reset();
}

}  // namespace qel
