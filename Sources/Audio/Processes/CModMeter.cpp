#include "Audio/Processes/CModMeter.h"

#include "Audio/Processes/CAudioProcessBase.h"
#include "Audio/Processes/CModMix.h"
#include "Core/CNumberText.h"
#include "Core/CString.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>

namespace qel {

namespace {
double usableRate(double fps) { return fps > 0.0 && std::isfinite(fps) ? fps : 30.0; }
}  // namespace

CModStatsModule::~CModStatsModule()
{
    CAudioBufferPool::releaseBuffer(m_hold);
    CAudioBufferPool::releaseBuffer(m_window);
}

int32_t CModStatsModule::frameLengthFor(double sampleRate, double fps)
{
    double samples = std::round(sampleRate / usableRate(fps));
    int32_t n = samples > double(1 << 30) ? (1 << 30) : (samples > 0.0 ? int32_t(samples) : 0);
    if (n & 1)
        ++n;
    return n < 33 ? 32 : n;
}

void CModStatsModule::holdBuffer(double** buffer, int32_t n)
{
    if (*buffer && CAudioBufferPool::capacity(*buffer) >= int64_t(n) * 8)
        return;
    CAudioBufferPool::releaseBuffer(*buffer);
    *buffer = bufferPool->acquireBuffer(int64_t(n) * 8);
}

void CModMeterModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModMeterModule::setup()
{
    CAudioProcessDefBase* def = owner->definition;
    CString fps = def ? def->getAttrString("fps") : CString();
    if (!fps.isEmpty()) {
        bool ok = false;
        CByteArray text = fps.toUtf8();
        double v = parseDouble(reinterpret_cast<const char*>(text.items()), &ok);
        frameRate = usableRate(ok ? v : 30.0);
        fixedRate = true;
    } else {
        frameRate = usableRate(meterFrameRate(owner->context));
        fixedRate = false;
    }
    stream = owner->fullName ? meterStream(owner->context, *owner->fullName) : nullptr;
    ready = false;
    stats.isDiff = def && def->getAttrBool("is-diff");
    stats.isCompression = def && def->getAttrBool("is-compression");
    stats.isInverted = def && def->getAttrBool("is-inverted");
}

void CModMeterModule::update()
{
    bool setupChange = isFullUpdate;
    for (int32_t i = 0; i < kParamCount && !setupChange; ++i)
        if (i != 2 && i != 6 && params[i].changed)
            setupChange = true;
    if (setupChange) {
        second = findSecondInput(this);
        if (!second)
            second = inputCount >= 2 ? inputs[1] : inputs[0];
        ready = true;
        channelCount = 0;  // a meter publishes no audio
        reset();
    }
    if (isFullUpdate || params[2].changed || params[6].changed) {
        stats.gain = readParam(params[2].storage, 1.0);
        stats.peakGain = readParam(params[6].storage, 1.0);
    }
}

void CModMeterModule::reset()
{
    if (!ready)
        return;
    frameLength = frameLengthFor(sampleRate, frameRate);
    frameCountdown = frameLength;
    time = meterStreamTime(owner->context);
    setupStats();
}

void CModMeterModule::setupStats()
{
    CMeterTimes t;
    t.sampleRate = sampleRate;
    t.peakTime = readParam(params[0].storage, 1.0);
    bool second = isOn(readParam(params[9].storage, 0.0));
    t.integrationTime = second ? readParam(params[7].storage, 0.15) : readParam(params[1].storage, 0.15);
    t.releaseTime = second ? readParam(params[8].storage, 0.0) : readParam(params[5].storage, 0.0);
    t.biasTime = readParam(params[3].storage, 1.0);
    t.useBias = isOn(readParam(params[4].storage, 0.0));
    t.useLoudness = isOn(readParam(params[10].storage, 0.0));
    holdBuffer(&m_hold, CMeterStats::holdCountFor(t));
    if (t.useLoudness)
        holdBuffer(&m_window, CMeterStats::windowLengthFor(t));
    stats.configure(t, m_hold, m_window);
}

void CModMeterModule::updateStats()
{
    double* a = inputBuffer(0);
    double* b = second && *second ? (*second)->buffer : a;
    if (!a)
        return;
    stats.process(a + offset, (b ? b : a) + offset, chunk);
}

void CModMeterModule::createVizData(CMeterSnapshot& s) { stats.getValues(&s.level, &s.peak); }

void CModMeterModule::process()
{
    if (!ready || !stream)
        return;
    int32_t n = blockLength;
    offset = 0;
    while (n > 0) {
        if (frameCountdown > n) {
            chunk = n;
            updateStats();
            frameCountdown -= n;
            time += n / sampleRate;
            return;
        }
        chunk = frameCountdown;
        updateStats();
        time += chunk / sampleRate;
        CMeterSnapshot s;
        createVizData(s);
        s.channel = channelKey < 0 ? 0 : channelKey;
        s.group = group;
        s.element = element;
        s.time = time - frameLength * 0.5 / sampleRate;
        meterSubmit(stream, s);
        offset += chunk;
        n -= chunk;
        if (!fixedRate) {
            frameRate = usableRate(meterFrameRate(owner->context));
            frameLength = frameLengthFor(sampleRate, frameRate);
        }
        frameCountdown = frameLength;
    }
}

}  // namespace qel
