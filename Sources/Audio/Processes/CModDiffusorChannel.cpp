#include "Audio/Processes/CModDiffusorChannel.h"

#include "Audio/Processes/CModDiffusorWorker.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CDiffusorResponse.h"
#include <cmath>
#include <cstring>
#include <new>

namespace qel {

namespace {
constexpr int32_t kTailChunk = 256;  // samples of the incoming kernel's output held on the stack
constexpr double kPi = 3.141592653589793;
}  // namespace

CModDiffusorChannel* CModDiffusorChannel::create()
{
    return new (poolAllocate(sizeof(CModDiffusorChannel))) CModDiffusorChannel();
}

CModDiffusorChannel::~CModDiffusorChannel()
{
    CDiffusorKernel::destroy(m_ready.exchange(nullptr, std::memory_order_acquire));
}

void CModDiffusorChannel::abandon(CModDiffusorChannel* channel)
{
    if (!channel)
        return;
    channel->retire(channel->m_current);
    channel->retire(channel->m_incoming);
    channel->retire(channel->m_pending);
    channel->m_current = channel->m_incoming = channel->m_pending = nullptr;
    CDiffusorWorker* worker = CDiffusorWorker::get();
    if (!worker) {
        channel->~CModDiffusorChannel();
        poolFree(channel);
        return;
    }
    // From here on only the worker touches the channel: it destroys it when it next takes it.
    uint32_t old = channel->m_state.fetch_or(kQueued | kAbandoned, std::memory_order_acq_rel);
    if (!(old & kQueued))
        worker->submit(channel);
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

void CModDiffusorChannel::publish()
{
    m_requests[m_back].serial = ++m_serial;
    m_back = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel) & 3;
    CDiffusorWorker* worker = CDiffusorWorker::get();
    if (!worker) {
        // No worker thread: do its part here rather than never change the sound.
        CDiffusorResponse scratch;
        work(scratch);
        return;
    }
    uint32_t old = m_state.fetch_or(kQueued, std::memory_order_acq_rel);
    if (!(old & kQueued))
        worker->submit(this);
}

void CModDiffusorChannel::install()
{
    CDiffusorRequest& r = m_requests[m_back];
    r.serial = ++m_serial;
    m_minSerial = r.serial;
    CDiffusorResponse scratch;
    CDiffusorKernel* k = CDiffusorKernel::build(r, scratch);
    retire(m_current);
    retire(m_incoming);
    retire(m_pending);
    m_current = k;
    m_incoming = m_pending = nullptr;
}

void CModDiffusorChannel::work(CDiffusorResponse& scratch)
{
    uint32_t state = m_state.fetch_and(~kQueued, std::memory_order_acq_rel);
    if (state & kAbandoned) {
        this->~CModDiffusorChannel();
        poolFree(this);
        return;
    }
    if (!(m_middle.load(std::memory_order_acquire) & kFresh))
        return;  // the newest request was built already
    m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & 3;
    CDiffusorKernel* k = CDiffusorKernel::build(m_requests[m_front], scratch);
    // A result the audio side has not taken yet is outdated by this one.
    CDiffusorKernel::destroy(m_ready.exchange(k, std::memory_order_acq_rel));
}

void CModDiffusorChannel::startIncoming(CDiffusorKernel* kernel)
{
    m_incoming = kernel;
    m_warmLeft = kernel->length();
    m_fadePosition = 0;
}

void CModDiffusorChannel::takeReady()
{
    if (!m_ready.load(std::memory_order_relaxed))
        return;
    CDiffusorKernel* k = m_ready.exchange(nullptr, std::memory_order_acq_rel);
    if (!k)
        return;
    if (k->serial < m_minSerial) {
        retire(k);
        return;
    }
    if (!m_current) {
        m_current = k;  // nothing playing: nothing to fade from
    } else if (!m_incoming) {
        startIncoming(k);
    } else if (m_warmLeft > 0) {
        retire(m_incoming);  // still silent: the newer settings take its place
        startIncoming(k);
    } else {
        retire(m_pending);
        m_pending = k;
    }
}

void CModDiffusorChannel::process(const double* input, double* output, int32_t n)
{
    takeReady();
    if (m_current)
        m_current->process(input, output, n);
    else
        std::memset(output, 0, sizeof(double) * size_t(n > 0 ? n : 0));
    if (m_incoming)
        playIncoming(input, output, n);
}

void CModDiffusorChannel::playIncoming(const double* input, double* output, int32_t n)
{
    double chunk[kTailChunk];
    for (int32_t done = 0; done < n;) {
        int32_t c = n - done < kTailChunk ? n - done : kTailChunk;
        m_incoming->process(input + done, chunk, c);
        double* out = output + done;
        int32_t i = 0;
        if (m_warmLeft > 0) {
            int32_t w = m_warmLeft < c ? m_warmLeft : c;
            m_warmLeft -= w;
            i = w;
        }
        for (; i < c && m_fadePosition < m_fadeLength; ++i, ++m_fadePosition) {
            double w = 0.5 - 0.5 * std::cos(kPi * m_fadePosition / m_fadeLength);
            out[i] = (chunk[i] - out[i]) * w + out[i];
        }
        for (; i < c; ++i)
            out[i] = chunk[i];
        done += c;
    }
    if (m_warmLeft == 0 && m_fadePosition >= m_fadeLength) {
        retire(m_current);
        m_current = m_incoming;
        m_incoming = nullptr;
        if (m_pending) {
            startIncoming(m_pending);
            m_pending = nullptr;
        }
    }
}

void CModDiffusorChannel::reset()
{
    if (m_current)
        m_current->reset();
    if (m_incoming) {
        m_incoming->reset();
        startIncoming(m_incoming);
    }
}

}  // namespace qel
