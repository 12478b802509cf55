#include "Audio/Processes/CAudioProcessMB.h"

#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStringArray.h"
#include <cmath>
#include <new>

namespace qel {

namespace {

const char* const kSource = "Audio/CAudioProcessMB";

CAudioProcessBase* makeMB(CAudioProcessDefBase*) { return new CAudioProcessMB(); }

}  // namespace

void registerProcessMB() { gMultibandProcessMaker = &makeMB; }

CAudioProcessMB::CAudioProcessMB() { isLeaf = false; }

CAudioProcessMB::~CAudioProcessMB()
{
    for (int32_t i = m_bandCount - 1; i >= 0; --i)
        destroyBand(m_bands[i]);
    m_bandCount = 0;
}

void CAudioProcessMB::destroyProcess(CAudioProcessBase*& p)
{
    delete p;
    p = nullptr;
}

void CAudioProcessMB::destroyBand(CBand* band)
{
    destroyProcess(band->bandProcess);
    for (int32_t i = 0; i < kMaxPorts; ++i) {
        destroyProcess(band->pre[i]);
        destroyProcess(band->lowPass[i]);
        destroyProcess(band->highPass[i]);
    }
    band->~CBand();
    poolFree(band);
}

CErrorTrace* CAudioProcessMB::init()
{
    const CString context = fullName ? *fullName : CString();
    if (definition->multibandFreqParam.isEmpty())
        return addErrorContext(nullptr, CString(kSource), __LINE__, context,
                               CString("@qelstr_CAudioProcessMB_init_NoMBFreqParamDefined No "
                                       "'multiband-freq-param' attribute defined."));
    if (definition->multibandCountParam.isEmpty())
        return addErrorContext(nullptr, CString(kSource), __LINE__, context,
                               CString("@qelstr_CAudioProcessMB_init_NoMBCountParamDefined No "
                                       "'multiband-count-param' attribute defined."));
    watchParam(CAudioProcessDefBaseInit::resolveName(definition->multibandFreqParam, context), &m_freqStorage,
               &m_freqMask, false, true);
    watchParam(CAudioProcessDefBaseInit::resolveName(definition->multibandCountParam, context), &m_countStorage,
               &m_countMask, false, false);
    // New watches start marked, so that the first update builds the bands.
    m_freqMask = m_countMask = ~0u;
    m_runCount = 0;
    m_run.add(m_runCount, nullptr);
    m_runCount = 0;

    m_preDef = dynamic_cast<CAudioProcessDefBase*>(definition->findObject(definition->getAttrString("multiband-pre")));
    if (CErrorTrace* e = definition->findObjectByAttr(m_lowPassDef, CString("multiband-lp"), true))
        return passErrorContext(e, kSource, __LINE__, context);
    m_highPassDef =
        dynamic_cast<CAudioProcessDefBase*>(definition->findObject(definition->getAttrString("multiband-hp")));
    m_lowPassName = CString(context, ".lp");
    m_highPassName = CString(context, ".hp");
    m_preName = CString(context, ".pre");
    m_bandName = CString(context, ".mod");

    CStringArray parts;
    definition->getAttrString("multiband-pt-ports").split(parts, ',', true, true);
    for (int32_t i = 0; i < parts.count(); ++i) {
        bool ok = false;
        int v = parts[i].toInt(-1, &ok);
        if (ok && v >= 0)
            m_passThrough.add(m_passThroughCount, v);
    }
    return nullptr;
}

int32_t CAudioProcessMB::bandCountFor(int32_t c, const double* f, int32_t count, double rate)
{
    int32_t n = 1;
    double prev = 0.0;
    while (n - 1 < count && n < c && f[n - 1] < rate * 0.5 && f[n - 1] >= prev) {
        prev = f[n - 1];
        ++n;
    }
    return n;
}

bool CAudioProcessMB::isPassThrough(int32_t port) const
{
    for (int32_t i = 0; i < m_passThroughCount; ++i)
        if (m_passThrough[i] == port)
            return true;
    return false;
}

void CAudioProcessMB::update()
{
    if (!layoutChanged && m_freqMask == 0 && m_countMask == 0)
        return;
    m_freqMask = m_countMask = 0;
    int32_t c = 1;
    if (m_countStorage && m_countStorage->isValid()) {
        double v = readParamValue(m_countStorage, group, 0, 1.0);
        double r = v == v ? std::round(v) : 1.0;
        c = r < 1.0 ? 1 : (r > 4096.0 ? 4096 : int32_t(r));
    }
    const double* freqs = nullptr;
    int32_t freqCount = 0;
    if (m_freqStorage && m_freqStorage->isValid()) {
        int32_t g = m_freqStorage->isSingleGroup ? 0 : group;
        freqCount = m_freqStorage->getElementCount(g);
        freqs = m_freqStorage->getGroupValues(g);
        if (freqCount <= 0 || !freqs) {
            freqCount = m_freqStorage->getDefaultCount();
            freqs = m_freqStorage->getDefaultValues();
        }
        // Multi-value elements: only the first value of each counts as its frequency.
        if (m_freqStorage->elementSize != 1)
            freqCount = 0;
    }
    const int32_t n = bandCountFor(c, freqs, freqs ? freqCount : 0, sampleRate);

    m_wantedCount = 0;
    for (int32_t i = 0; i < kMaxPorts; ++i)
        m_wanted[i] = false;
    for (int32_t i = 0; i < portCount(); ++i) {
        int32_t key = portAt(i)->key;
        if (key >= 0 && key < kMaxPorts) {
            m_wanted[key] = true;
            if (key + 1 > m_wantedCount)
                m_wantedCount = key + 1;
        }
    }
    // Removals from the last band to the first, additions from the first to the last: a band's new port
    // needs the previous band's high-pass for that port in place.
    for (int32_t k = m_bandCount - 1; k >= 0; --k)
        syncBandPorts(m_bands[k], k == m_bandCount - 1, false, true);
    for (int32_t k = 0; k < m_bandCount; ++k)
        syncBandPorts(m_bands[k], k == m_bandCount - 1, true, false);
    setBandCount(n);
    rebuildRunList();
}

void CAudioProcessMB::syncBandPorts(CBand* band, bool last, bool additions, bool removals)
{
    const int32_t top = band->flagCount > m_wantedCount ? band->flagCount : m_wantedCount;
    for (int32_t i = 0; i < top; ++i) {
        bool want = i < m_wantedCount && m_wanted[i];
        bool have = i < band->flagCount && band->portFlags[i];
        if (have && !want && removals) {
            removeBandPort(band, i);
            band->portFlags[i] = false;
        } else if (!have && want && additions) {
            band->portFlags[i] = true;
            addBandPort(band, i, last);
        }
    }
    int32_t count = 0;
    for (int32_t i = 0; i < kMaxPorts; ++i)
        if (band->portFlags[i])
            count = i + 1;
    band->flagCount = count;
}

CAudioProcessBase* CAudioProcessMB::createBandProcess(CAudioProcessDefBase* def, const CString& name, int32_t k)
{
    CAudioProcessBase* p = nullptr;
    if (CErrorTrace* e = def->createProcess(p, name, context, group, k, bufferPool, true, true)) {
        logAndFree(e);
        destroyProcess(p);  // a process that failed to set up is neither wired nor run
    }
    return p;
}

void CAudioProcessMB::addBandPort(CBand* band, int32_t i, bool last)
{
    const int32_t k = band->index;
    CAudioProcessBase* target = band->bandProcess;
    band->wiredLast[i] = last;
    if (!target)
        return;
    if (isPassThrough(i)) {
        addInputTarget(i, target, i);
        return;
    }
    if (m_highPassDef) {
        CAudioProcessBase* source = k > 0 ? m_bands[k - 1]->highPass[i] : nullptr;
        auto feed = [&](CAudioProcessBase* to, int32_t port) {
            if (k == 0)
                addInputTarget(i, to, port);
            else if (source)
                logAndFree(source->addOutputTarget(to, port, 0));
        };
        if (last) {
            feed(target, i);
            return;
        }
        CAudioProcessBase* lp = band->lowPass[i] = createBandProcess(m_lowPassDef, m_lowPassName, k);
        CAudioProcessBase* hp = band->highPass[i] = createBandProcess(m_highPassDef, m_highPassName, k);
        CAudioProcessBase* pre = band->pre[i] = m_preDef ? createBandProcess(m_preDef, m_preName, k) : nullptr;
        if (lp)
            feed(lp, 0);
        if (hp)
            feed(hp, 0);
        if (lp && pre)
            logAndFree(lp->addOutputTarget(pre, 0, 0));
        if (CAudioProcessBase* out = pre ? pre : lp)
            logAndFree(out->addOutputTarget(target, i, 0));
        return;
    }
    if (k == 0 && last) {
        addInputTarget(i, target, i);
        return;
    }
    CAudioProcessBase* lp = band->lowPass[i] = createBandProcess(m_lowPassDef, m_lowPassName, k);
    if (!lp)
        return;
    addInputTarget(i, lp, 0);
    logAndFree(lp->addOutputTarget(target, i, 0));
}

void CAudioProcessMB::removeBandPort(CBand* band, int32_t i)
{
    const int32_t k = band->index;
    const bool last = band->wiredLast[i];
    CAudioProcessBase* target = band->bandProcess;
    CAudioProcessBase* lp = band->lowPass[i];
    CAudioProcessBase* hp = band->highPass[i];
    CAudioProcessBase* pre = band->pre[i];
    if (target && isPassThrough(i)) {
        removeInputTarget(i, target, i);
    } else if (m_highPassDef) {
        CAudioProcessBase* source = k > 0 ? m_bands[k - 1]->highPass[i] : nullptr;
        auto unfeed = [&](CAudioProcessBase* to, int32_t port) {
            if (k == 0)
                removeInputTarget(i, to, port);
            else if (source)
                source->removeOutputTarget(to, port, 0);
        };
        if (last) {
            if (target)
                unfeed(target, i);
        } else {
            if (lp)
                unfeed(lp, 0);
            if (hp)
                unfeed(hp, 0);
            if (lp && pre)
                lp->removeOutputTarget(pre, 0, 0);
            if (CAudioProcessBase* out = pre ? pre : lp)
                if (target)
                    out->removeOutputTarget(target, i, 0);
        }
    } else if (k == 0 && last) {
        if (target)
            removeInputTarget(i, target, i);
    } else if (lp) {
        removeInputTarget(i, lp, 0);
        if (target)
            lp->removeOutputTarget(target, i, 0);
    }
    for (CAudioProcessBase** p : {&band->lowPass[i], &band->pre[i], &band->highPass[i]}) {
        if (*p) {
            (*p)->unlinkAll();
            destroyProcess(*p);
        }
    }
}

void CAudioProcessMB::removeLastBand(bool wasLast)
{
    CBand* band = m_bands[m_bandCount - 1];
    const int32_t savedCount = m_wantedCount;
    m_wantedCount = 0;
    syncBandPorts(band, wasLast, false, true);
    m_wantedCount = savedCount;
    if (band->bandProcess) {
        removeOutputSource(band->bandProcess);
        band->bandProcess->unlinkAll();
    }
    destroyBand(band);
    --m_bandCount;
}

void CAudioProcessMB::appendBand(bool last)
{
    CBand* band = new (poolAllocate(sizeof(CBand))) CBand();
    band->index = m_bandCount;
    m_bands.add(m_bandCount, band);
    band->bandProcess = createBandProcess(definition, m_bandName, band->index);
    syncBandPorts(band, last, true, false);
    if (band->bandProcess)
        logAndFree(addOutputSource(band->bandProcess));
}

void CAudioProcessMB::setBandCount(int32_t n)
{
    const int32_t m = m_bandCount;
    if (n == m)
        return;
    if (n < m) {
        const int32_t b = (m_highPassDef || n < 2) ? n - 1 : n;
        while (m_bandCount > b && m_bandCount > 0)
            removeLastBand(m_bandCount == m);
        if (n == 1 || m_highPassDef)
            appendBand(true);
        return;
    }
    if (m == 1 || (m_highPassDef && m > 0))
        removeLastBand(true);
    while (m_bandCount < n)
        appendBand(m_bandCount == n - 1);
}

void CAudioProcessMB::rebuildRunList()
{
    m_runCount = 0;
    for (int32_t k = 0; k < m_bandCount; ++k) {
        CBand* band = m_bands[k];
        for (int32_t i = 0; i < band->flagCount; ++i)
            if (band->lowPass[i])
                m_run.add(m_runCount, band->lowPass[i]);
        for (int32_t i = 0; i < band->flagCount; ++i)
            if (band->pre[i])
                m_run.add(m_runCount, band->pre[i]);
        for (int32_t i = 0; i < band->flagCount; ++i)
            if (band->highPass[i])
                m_run.add(m_runCount, band->highPass[i]);
        if (band->bandProcess)
            m_run.add(m_runCount, band->bandProcess);
    }
    m_run.add(m_runCount, nullptr);
    --m_runCount;
}

void CAudioProcessMB::process()
{
    if (!mixInputs())
        return;
    releaseBuffers();
    for (int32_t i = 0; i < m_runCount; ++i)
        m_run[i]->process();
}

void CAudioProcessMB::reset()
{
    CAudioProcessBase::reset();
    for (int32_t i = 0; i < m_runCount; ++i)
        m_run[i]->reset();
}

void CAudioProcessMB::unlinkAll()
{
    for (int32_t i = 0; i < m_runCount; ++i)
        m_run[i]->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

}  // namespace qel
