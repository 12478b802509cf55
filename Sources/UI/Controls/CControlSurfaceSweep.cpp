/*
 * Runs a sweep against its owning surface. readTempPointSettings binds the owner, the temporary
 * filter mode, the group list and the temporary layer. begin adds one temporary point per
 * collected parameter group at the press position, records them in groupPoints keyed by group, and
 * switches labels and graph. end removes those points and puts back the titles, layer and graph
 * mode. begin and end both need readTempPointSettings first, because each returns at once while
 * owner is null.
 */
#include "UI/Controls/CControlSurfaceSweep.h"

#include <algorithm>

#include "Core/CErrorTraceMacros.h"
#include "UI/CValueList.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CGraph.h"

namespace qel {

// The owner is stored even when it is null; begin and end then return without doing anything.
void CControlSurfaceSweep::readTempPointSettings(CControlSurfaceBase* surface) {
    owner = surface;
    if (surface == nullptr) return;
    // An absent attribute means no temporary filter mode, as the scheme's default "-1" does.
    tempFilterMode = surface->getAttrString("temp-point-filter-mode").isEmpty() ? -1
                                                                              : surface->getAttrInt("temp-point-filter-mode");
    // Without a temporary filter mode the group list stays unbound.
    if (tempFilterMode != -1) {
        audioGroups.bind(surface, gEmptyString, gEmptyString, nullptr, CString("temp-point-audio-groups"));
        audioGroups.isRequired = true;
    }
    // An unknown layer name leaves tempLayer as it was, -1 until a name matches.
    const int32_t layer = surface->findLayerByName(surface->getAttrString("temp-point-layer-name"));
    if (layer != -1) tempLayer = layer;
}

// Wraps an error with this file, the line and the owner's full name; it dereferences owner, so it
// is only used after owner has been checked.
#define QEL_SWEEP_PASS(expr) passErrorContext((expr), QEL_SOURCE_PATH, __LINE__, owner->getFullName())

void CControlSurfaceSweep::collectGroups() {
    groups.clear();
    CValueList* list = audioGroups.resolve();
    // With no resolved list even the current layer's group is skipped, so groups stays empty and
    // begin adds no point.
    if (list == nullptr || owner == nullptr) return;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const CString& item = list->values[i];
        // The group number follows an item's last ';' and is 1-based: "Low;3" gives group 2. Items
        // without ';' are skipped, and a repeated group is kept once.
        const int semicolon = item.findLast(CString(";"), -1);
        if (semicolon < 0) continue;
        const int32_t g = CString(item, semicolon + 1, -1).toInt(0) - 1;
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    }
    // The current layer's count parameter's group is appended last, unless the list already named
    // it.
    if (CSurfaceLayerData* l = owner->currentLayerData())
        if (l->paramCount != nullptr) {
            const int32_t g = l->paramCount->getCurrentGroup();
            if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
        }
}

namespace {

// Sets the "title" of both unit labels, keeping their old titles when asked.
CErrorTrace* setSweepLabelTitles(CControlSurfaceBase* owner, const CString& x, const CString& y, CString* oldX,
                                 CString* oldY) {
    CObject* labelX = nullptr;
    CObject* labelY = nullptr;
    // Both labels are looked up before any title changes, so a failed lookup leaves both titles as
    // they were.
    if (CErrorTrace* error = owner->findObjectByAttr(labelX, CString("label-units-x"), true)) return error;
    if (CErrorTrace* error = owner->findObjectByAttr(labelY, CString("label-units-y"), true)) return error;
    // The old titles are read before being overwritten, so end can put them back.
    if (oldX != nullptr) *oldX = labelX->getAttrString("title");
    if (oldY != nullptr) *oldY = labelY->getAttrString("title");
    if (CErrorTrace* error = labelX->setAttrString(CString("title"), x, true)) return error;
    return labelY->setAttrString(CString("title"), y, true);
}

CErrorTrace* setSweepGraphMode(CControlSurfaceBase* owner, int32_t on) {
    // Only a response graph takes the sweep's attributes; another object named by "graph" is left alone.
    auto* graph = dynamic_cast<CGraph*>(owner->graph.resolve());
    if (graph == nullptr) return nullptr;
    if (CErrorTrace* error = graph->setAttrInt(CString("is-sum-ignores-current-graph"), on, true)) return error;
    // is-sweep-mode is only set in simple-xy mode; is-sum-ignores-current-graph is set in both.
    if (owner->isSimpleXYParamMode) return graph->setAttrInt(CString("is-sweep-mode"), on, true);
    return nullptr;
}

}  // namespace

CErrorTrace* CControlSurfaceSweep::begin(double x, double y) {
    if (owner == nullptr) return nullptr;
    CControlSurfaceBase& s = *owner;
    // In simple-xy mode the temporary points go to tempLayer, and the current layer is kept in
    // savedLayer for the empty path or end.
    if (s.isSimpleXYParamMode) {
        savedLayer = s.currentLayer;
        s.currentLayer = tempLayer;
    }
    groupPoints.clear();
    mainPoint = CSurfacePointRef{};
    collectGroups();
    // a is the current layer's group. Its point is added after the others so that s.addedPoint,
    // read just after, is that point and becomes mainPoint.
    const int32_t a = s.getLayerGroup(s.currentLayer);
    for (int32_t g : groups) {
        if (g == a) continue;
        if (CErrorTrace* error = s.addPoint(s.currentLayer, true, g, x, y)) return QEL_SWEEP_PASS(error);
        // A none addedPoint means no point was added for that group, so the group gets no entry.
        if (!s.addedPoint.isNone()) groupPoints[g] = s.addedPoint;
    }
    if (std::find(groups.begin(), groups.end(), a) != groups.end()) {
        if (CErrorTrace* error = s.addPoint(s.currentLayer, true, a, x, y)) return QEL_SWEEP_PASS(error);
        if (!s.addedPoint.isNone()) {
            groupPoints[a] = s.addedPoint;
            mainPoint = s.addedPoint;
            // The selection becomes only the main point.
            if (s.selection != nullptr) {
                s.selection->clear(true);
                s.selection->add(mainPoint, true);
            }
        }
    }
    // No temporary point: nothing to audition, and no release would end the sweep, so nothing switches.
    if (groupPoints.empty()) {
        // savedLayer is only set in simple-xy mode, so outside that mode the current layer is not
        // touched.
        if (savedLayer >= 0) s.currentLayer = savedLayer;
        savedLayer = -1;
        return nullptr;
    }
    if (CErrorTrace* error = setSweepLabelTitles(owner, CString("Hz"), CString("dB"), &savedTitleX, &savedTitleY))
        return QEL_SWEEP_PASS(error);
    return QEL_SWEEP_PASS(setSweepGraphMode(owner, 1));
}

CErrorTrace* CControlSurfaceSweep::end() {
    if (owner == nullptr) return nullptr;
    CControlSurfaceBase& s = *owner;
    // Groups whose temporary points share one point ref are gathered, so each distinct point is
    // removed once with the list of all its groups.
    std::vector<std::pair<CSurfacePointRef, std::vector<int32_t>>> removals;
    for (const auto& entry : groupPoints) {
        const int32_t g = entry.first;
        const CSurfacePointRef& p = entry.second;
        CSurfaceLayerData* l = s.layerAt(p.layer);
        if (l == nullptr) continue;
        // The main point's band width is read before its removal and kept for the next sweep.
        if (p == mainPoint && l->paramBw != nullptr) rememberedBandwidth = l->paramBw->getValue(p.point, -1)[0];
        auto it = std::find_if(removals.begin(), removals.end(), [&](const auto& r) { return r.first == p; });
        if (it == removals.end()) {
            removals.push_back({p, {}});
            it = removals.end() - 1;
        }
        it->second.push_back(g);
    }
    for (const auto& [point, groupList] : removals)
        if (CErrorTrace* error = s.removePoint(point, true, -1, true, &groupList)) return QEL_SWEEP_PASS(error);
    groupPoints.clear();
    mainPoint = CSurfacePointRef{};
    if (CErrorTrace* error = setSweepLabelTitles(owner, savedTitleX, savedTitleY, nullptr, nullptr))
        return QEL_SWEEP_PASS(error);
    // The layer saved in begin is put back only in simple-xy mode, and savedLayer is reset for the
    // next sweep.
    if (s.isSimpleXYParamMode && savedLayer >= 0) {
        s.currentLayer = savedLayer;
        savedLayer = -1;
    }
    return QEL_SWEEP_PASS(setSweepGraphMode(owner, 0));
}

}  // namespace qel
