// Channel counts and routing labels: the counts the editors are told about, and the rewrite of the
// "io-params" routing parameters after a change of the host's channel layout, done only while they still
// hold a default layout, so that a routing the user made is never overwritten.
#include <cmath>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Processes/CAudioProcessPort.h"

namespace qel {

namespace {

bool hasValues(CAudioParam* p, int32_t dataType) {
    return p != nullptr && p->info != nullptr && p->values.isValid() && p->values.dataType == dataType &&
           p->values.getGroupCount() > 0;
}

// Element i of group 0 rounded half away from zero, or `missing` when the group is shorter.
int32_t number(CAudioParam* p, int32_t i, int32_t missing) {
    if (i >= p->values.getElementCount(0)) return missing;
    return static_cast<int32_t>(std::lround(p->values.getGroupValues(0)[i * p->values.elementSize]));
}

CString name(CAudioParam* p, int32_t i) {
    CString out;
    if (i < p->values.getElementCount(0)) p->getString(out, 0, i);
    return out;
}

bool isDefaultGroupName(const CString& text, int32_t v) {
    if (v == 1) {
        static const char* const kFirst[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};
        for (const char* label : kFirst)
            if (text == label) return true;
        return false;
    }
    const CString plain(v);
    return text.compare(plain) == 0 || text.compare(CString("G", plain)) == 0 ||
           text.compare(CString("G-", plain)) == 0;
}

void setNumbers(CAudioParam* p, CAudioParamLock& lock, const std::vector<double>& v, void* originator,
                CAudioParamChangeContext& context) {
    std::vector<double> values(v);
    CAudioParamChange change = makeParamChange(p->values, 0, 0, static_cast<int32_t>(values.size()), true,
                                               originator, values.data(), nullptr);
    p->setValues(change, &lock, context);
}

void setNames(CAudioParam* p, CAudioParamLock& lock, const CStringArray& names, void* originator,
              CAudioParamChangeContext& context) {
    CAudioParamData data;
    std::vector<double> ids;
    for (int32_t i = 0; i < names.count(); ++i) ids.push_back(data.addString(names[i]));
    CAudioParamChange change =
        makeParamChange(p->values, 0, 0, static_cast<int32_t>(ids.size()), true, originator, ids.data(), &data);
    p->setValues(change, &lock, context);
}

}  // namespace

void CAudioWrapper::applyChannelConfig() {
    env->lock.lock();
    const bool changed = configChanged;
    configChanged = false;
    env->lock.unlock();
    if (!changed) return;
    interfaceBase->updateIOChannelCounts(kAllInterfaceClients);
    // Identity map: host input channel i (main channels, then the sidechain) is graph channel i.
    CAudioChannelEntry map[kMaxInputs] = {};
    const int32_t count = totalInputChannels < kMaxInputs ? totalInputChannels : kMaxInputs;
    for (int32_t i = 0; i < count; ++i) map[i].code = i;
    CErrorTrace* error = inputConnection->setChannelMap(map, count, getSampleRate());
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

void CAudioWrapper::getRoutingInfo(CAudioParamUndoData* undo, CAudioParamChangeList* changes) {
    std::lock_guard<std::recursive_mutex> guard(routingMutex);
    updateRoutingLabels(false, undo, changes);
}

void CAudioWrapper::setChannelNames(const CStringArray& inputNames, const CStringArray& sidechainNames) {
    std::lock_guard<std::recursive_mutex> guard(routingMutex);
    inputChannelNames.clear();
    for (int32_t i = 0; i < inputNames.count(); ++i) inputChannelNames.add(inputNames[i]);
    sidechainChannelNames.clear();
    for (int32_t i = 0; i < sidechainNames.count(); ++i) sidechainChannelNames.add(sidechainNames[i]);
    sidechainNamesSet = true;
    updateRoutingLabels(true, nullptr, nullptr);
}

void CAudioWrapper::updateRoutingLabels(bool request, CAudioParamUndoData* undo, CAudioParamChangeList* changes) {
    if (request) routingUpdateRequested = true;
    if (!request && !routingUpdateRequested) return;
    if (!useRouting) return;
    std::lock_guard<std::recursive_mutex> guard(routingMutex);
    CAudioParamLock lockNames(paramInChannelNames, nullptr);
    CAudioParamLock lockGroups(paramGroupNames, &lockNames);
    CAudioParamLock lockIn(paramInRouting, &lockNames);
    CAudioParamLock lockGrouping(paramGrouping, &lockNames);
    CAudioParamLock lockOut(paramOutRouting, &lockNames);
    if (!hasValues(paramInChannelNames, kParamDataString) || !hasValues(paramGroupNames, kParamDataString) ||
        !hasValues(paramInRouting, kParamDataFloat) || !hasValues(paramGrouping, kParamDataFloat) ||
        !hasValues(paramOutRouting, kParamDataFloat))
        return;
    if (useMidSide && !hasValues(paramMsPairs, kParamDataFloat)) return;
    if (useSidechain && (!hasValues(paramSidechain, kParamDataFloat) || !hasValues(paramSidechainMute, kParamDataFloat)))
        return;
    const int32_t n = intChannelCount;

    // --- Is the routing still a default one? ---
    if (useMidSide)
        for (int32_t i = 0; i < n; ++i)
            if (number(paramMsPairs, i, -1) != 0) return;
    for (int32_t v = 1; v <= 8; ++v)
        if (!isDefaultGroupName(name(paramGroupNames, v - 1), v)) return;
    int32_t runCount = 0, runFirst = -1, runLast = -1;
    if (useSidechain) {
        for (int32_t i = 0; i < n; ++i) {
            if (number(paramSidechainMute, i, 0) == 0) continue;
            if (runFirst < 0) runFirst = i;
            runLast = i;
            ++runCount;
        }
        if (runCount > 0) {
            if (runLast - runFirst + 1 != runCount || !sidechainNamesSet) return;
        } else {
            for (int32_t i = 0; i < n; ++i)
                if (number(paramSidechain, i, -1) != i) return;
        }
    }
    auto inRun = [&](int32_t i) { return runCount > 0 && i >= runFirst && i <= runLast; };
    int32_t k = 0;
    while (k < n && number(paramInRouting, k, -1) == k + 1) ++k;
    for (int32_t i = k; i < n; ++i)
        if (number(paramInRouting, i, -1) != 0) return;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t out = number(paramOutRouting, i, -1);
        if (out != number(paramInRouting, i, -1) && !(out == 0 && inRun(i))) return;
    }
    for (int32_t i = 0; i < n; ++i)
        if (number(paramGrouping, i, -1) != (i < k ? 0 : i / 2)) return;
    if (runCount > 0) {
        if (runFirst != k - runCount) return;
        for (int32_t i = runFirst; i <= runLast; ++i)
            if (number(paramSidechain, i, -1) != i) return;
        for (int32_t i = 0; i < runFirst; ++i) {
            const int32_t want = runCount == 1 ? runFirst : (i < runCount ? runFirst + i : i);
            if (number(paramSidechain, i, -1) != want) return;
        }
    }

    // --- Rewrite from the host's names ---
    const int32_t c = inputChannelNames.count();
    const int32_t s = sidechainChannelNames.count();
    if (c == 0) return;
    const int32_t m = c + s;
    CAudioParamChangeContext context;
    context.undo = undo;
    context.changes = changes;
    CStringArray names;
    for (int32_t i = 0; i < c; ++i) names.add(inputChannelNames[i]);
    for (int32_t i = 0; i < s; ++i) names.add(sidechainChannelNames[i]);
    setNames(paramInChannelNames, lockNames, names, this, context);
    CStringArray groups;
    groups.add(CString(c == 2 ? "STEREO" : c == 1 ? "MONO" : "MULTI"));
    for (int32_t v = 2; v <= 8; ++v) groups.add(CString("G-", CString(v)));
    setNames(paramGroupNames, lockNames, groups, this, context);
    std::vector<double> in(static_cast<size_t>(n)), out(static_cast<size_t>(n)), grouping(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) in[i] = i < m ? i + 1 : 0;
    setNumbers(paramInRouting, lockNames, in, this, context);
    int32_t newFirst = -1, newEnd = -1;
    if (useSidechain) {
        CAudioParamLock lockSc(paramSidechain, &lockNames);
        CAudioParamLock lockMute(paramSidechainMute, &lockNames);
        std::vector<double> sc(static_cast<size_t>(n)), mute(static_cast<size_t>(n));
        if (sidechainNamesSet && s > 0 && c < n) {
            const int32_t o = m < n ? m : n;
            newFirst = c;
            newEnd = o;
            for (int32_t i = 0; i < n; ++i) {
                if (i >= c && i < o)
                    sc[i] = i;
                else if (i < c)
                    sc[i] = o - 1 == c ? c : (i <= o - 1 - c ? c + i : i);
                else
                    sc[i] = 0;
                mute[i] = i >= c && i < o ? 1 : 0;
            }
        } else {
            for (int32_t i = 0; i < n; ++i) sc[i] = i;
        }
        setNumbers(paramSidechain, lockNames, sc, this, context);
        setNumbers(paramSidechainMute, lockNames, mute, this, context);
    }
    for (int32_t i = 0; i < n; ++i) {
        const bool run = newFirst >= 0 && i >= newFirst && i < newEnd;
        out[i] = i < m && !run ? i + 1 : 0;
        grouping[i] = i < m ? 0 : i / 2;
    }
    setNumbers(paramOutRouting, lockNames, out, this, context);
    setNumbers(paramGrouping, lockNames, grouping, this, context);
}

void CAudioWrapper::importChannelLabels() {
    CAudioParam* p = collector->getParam(CString("plugin.modMain.io-params.in-channel-names"));
    CAudioParamLock lock(p, nullptr);
    if (!hasValues(p, kParamDataString)) return;
    std::lock_guard<std::recursive_mutex> guard(routingMutex);
    const int32_t n = inputChannelNames.count();
    const int32_t m = sidechainChannelNames.count();
    bool differs = false;
    for (int32_t j = 0; j < n + m && !differs; ++j) {
        const CString& want = j < n ? inputChannelNames[j] : sidechainChannelNames[j - n];
        differs = name(p, j).compare(want) != 0;
    }
    if (!differs) return;
    CStringArray names;
    for (int32_t j = 0; j < n; ++j) names.add(inputChannelNames[j]);
    for (int32_t j = 0; j < m; ++j) names.add(sidechainChannelNames[j]);
    CAudioParamChangeContext context;
    CAudioParamUndo* history = registry != nullptr ? registry->undo : nullptr;
    CAudioParamUndoData* record = nullptr;
    if (history != nullptr) {
        record = new CAudioParamUndoData();
        record->caption = CString("Channel label import");
    }
    context.undo = record;
    setNames(p, lock, names, this, context);
    if (history != nullptr) history->submitUndoData(record);
}

}  // namespace qel
