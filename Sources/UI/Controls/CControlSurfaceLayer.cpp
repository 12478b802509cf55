/*
 * Each layer object connects a declared layer to its parent surface. At init it registers with the
 * parent ("^"), gets an index, and from then on reaches its layer record through layerAt.
 * Attribute handlers either change the layer's default point and rebuild the point list, or
 * forward the value to the surface's per-layer setters. UI parameters register into record slots
 * by short name; a change to the count parameter rewrites "point-count" and rebuilds. buildPoints
 * makes the points either from a declared count or from ui:cs-point children, then gives the count
 * and the points to the surface.
 */
#include "UI/Controls/CControlSurfaceLayer.h"

#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"

namespace qel {

// Factory that the class registry uses to create this object.
CObject* CControlSurfaceLayer::create() { return createObject<CControlSurfaceLayer>(); }

void CControlSurfaceLayer::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("base-point-num"), &attrBasePointNumThunk);
    meta->addAttrHandler(CString("color"), &attrColorThunk);
    meta->addAttrHandler(CString("color-swatch"), &attrColorSwatchThunk);
    meta->addAttrHandler(CString("freeform-drawing-distance-threshold"), &attrFreeformDrawingDistanceThresholdThunk);
    meta->addAttrHandler(CString("freeform-drawing-point-count"), &attrFreeformDrawingPointCountThunk);
    meta->addAttrHandler(CString("is-balanced"), &attrIsBalancedThunk);
    meta->addAttrHandler(CString("is-drag-segments"), &attrIsDragSegmentsThunk);
    meta->addAttrHandler(CString("is-editable"), &attrIsEditableThunk);
    meta->addAttrHandler(CString("is-fixed-x"), &attrIsFixedXThunk);
    meta->addAttrHandler(CString("is-fixed-y"), &attrIsFixedYThunk);
    meta->addAttrHandler(CString("is-sorted"), &attrIsSortedThunk);
    meta->addAttrHandler(CString("is-vertical"), &attrIsVerticalThunk);
    meta->addAttrHandler(CString("is-hidden"), &attrIsHiddenThunk);
    meta->addAttrHandler(CString("linked-layer"), &attrLinkedLayerThunk);
    meta->addAttrHandler(CString("kind"), &attrKindThunk);
    meta->addAttrHandler(CString("min-distance"), &attrMinDistanceThunk);
    meta->addAttrHandler(CString("min-max-x"), &attrMinMaxXThunk);
    meta->addAttrHandler(CString("min-max-y"), &attrMinMaxYThunk);
    meta->addAttrHandler(CString("min-max-y-alt"), &attrMinMaxYAltThunk);
}

// Returns nullptr until init has found the surface.
CSurfaceLayerData* CControlSurfaceLayer::record() { return surface != nullptr ? surface->layerAt(layerIndex) : nullptr; }

CErrorTrace* CControlSurfaceLayer::init() {
    // The parent lookup is checked, so a missing "^" makes init fail before any layer is added.
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectChecked(surface, CString("^")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    layerIndex = surface->addLayer(getShortName());
    // The filter-mode list is stored as a full name. The band pop-up result resolves it with
    // findObject.
    record()->filterModeValueList = resolveFullName(getAttrString("filter-mode-value-list"));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Points are built only after the children are initialized, so the ui:cs-point children and
    // their attributes are in place.
    return passErrorContext(buildPoints(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlSurfaceLayer::onUIParamRegistered(CUIParam* param) {
    CSurfaceLayerData* r = record();
    // A parameter that registers before the record exists is ignored.
    if (r == nullptr) return nullptr;
    const CString name = param->getShortName();
    static const struct { const char* name; CUIParam* CSurfaceLayerData::*member; } kSlots[] = {
        {"ui-param-xy", &CSurfaceLayerData::paramXY},
        {"ui-param-x", &CSurfaceLayerData::paramX},
        {"ui-param-y", &CSurfaceLayerData::paramY},
        {"ui-param-bw", &CSurfaceLayerData::paramBw},
        {"ui-param-dyn", &CSurfaceLayerData::paramDyn},
        {"ui-param-filter-mode", &CSurfaceLayerData::paramFilterMode},
        {"ui-param-prev-filter-mode", &CSurfaceLayerData::paramPrevFilterMode},
        {"ui-param-count", &CSurfaceLayerData::paramCount},
        {"ui-param-sel", &CSurfaceLayerData::paramSel},
        {"ui-param-hover", &CSurfaceLayerData::paramHover},
        {"ui-param-reset", &CSurfaceLayerData::paramReset},
        {"ui-param-freeform-drawing", &CSurfaceLayerData::paramFreeformDrawing},
        {"ui-param-hide-points", &CSurfaceLayerData::paramHidePoints},
    };
    for (const auto& slot : kSlots) {
        // Names not in the table are ignored. The count parameter is also kept on the layer so
        // onUIParamChanged can recognise it.
        if (!(name == slot.name)) continue;
        r->*slot.member = param;
        if (slot.member == &CSurfaceLayerData::paramCount) countParam = param;
    }
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::onUIParamActivated(CUIParam* /*param*/) {
    if (surface != nullptr) surface->updateLayerActivity(layerIndex);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::onUIParamDeactivated(CUIParam* /*param*/) {
    if (surface != nullptr) surface->deactivateLayer(layerIndex);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    if (surface == nullptr) return nullptr;
    // The count value is copied into "point-count" and the points are rebuilt before the surface
    // is told, so the surface sees the new point count. Every change, the count included, is then
    // forwarded.
    if (param == countParam && countParam != nullptr) {
        if (CErrorTrace* error = setAttrDouble(CString("point-count"), param->getValue(0, -1)[0], false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = buildPoints()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(surface->onLayerParamChanged(layerIndex, param, first, count), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CControlSurfaceLayer::buildPoints() {
    if (surface == nullptr || record() == nullptr) return nullptr;
    int32_t declared = getAttrInt("point-count");
    if (countParam != nullptr) {
        // The count arrives from the parameter, whose range bounds it; NaN or negative counts make no points.
        const double largest = countParam->getMaxValue(0);
        const double v = getAttrDouble("point-count");
        // With a count parameter, its value is capped at the parameter's maximum; for example, 12
        // with a maximum of 8 gives 8.
        declared = v > 0.0 ? roundToInt32(v < largest ? v : largest) : 0;
    }
    std::vector<CObject*> pointChildren;
    for (int32_t i = 0; i < childCount; ++i)
        if (CObject* child = this->children[i]; child != nullptr && child->tag == "ui:cs-point") pointChildren.push_back(child);
    // A declared count of 0 falls back to the number of point children.
    const int32_t n = declared != 0 ? declared : static_cast<int32_t>(pointChildren.size());
    // Positions are spread evenly from 0 to 1. n = 5 gives steps of 0.25 (0, 0.25, 0.5, 0.75, 1),
    // and a single point sits at 0.5.
    const double step = n > 1 ? 1.0 / (n - 1) : 0.0;
    double p = n < 2 ? 0.5 : 0.0;
    std::vector<CSurfacePoint> points;
    points.reserve(static_cast<size_t>(n));
    if (declared != 0) {
        for (int32_t i = 0; i < n; ++i) {
            CSurfacePoint point;
            point.numberBase = defaultPoint.numberBase;
            point.color = defaultPoint.color;
            point.kind = defaultPoint.kind;
            point.isFixedX = defaultPoint.isFixedX;
            point.isFixedY = defaultPoint.isFixedY;
            // Balanced layers spread their points along x when vertical and along y otherwise.
            // Unbalanced points all start at 0.
            if (isVertical) point.x = isBalanced ? p : 0.0;
            else point.y = isBalanced ? p : 0.0;
            point.rawX = point.x;
            point.rawY = point.y;
            points.push_back(point);
            p += step;
        }
    } else {
        for (CObject* child : pointChildren) {
            CSurfacePoint point;
            const int32_t color = child->getAttrInt("color");
            // A child's attributes override the defaults only when they are set: a colour of -1,
            // or an empty string for the flags and coordinates, keeps the default.
            point.color = color != -1 ? color : defaultPoint.color;
            point.isFixedX = child->getAttrString("is-fixed-x").isEmpty() ? defaultPoint.isFixedX
                                                                          : child->getAttrBool("is-fixed-x");
            point.isFixedY = child->getAttrString("is-fixed-y").isEmpty() ? defaultPoint.isFixedY
                                                                          : child->getAttrBool("is-fixed-y");
            const CString& kind = child->getAttrString("kind");
            point.kind = kind == "anchor" ? kSurfacePointKindAnchor
                         : kind == "point" ? kSurfacePointKindPoint
                                           : defaultPoint.kind;
            if (!child->getAttrString("x").isEmpty()) point.x = child->getAttrDouble("x");
            else point.x = isVertical && isBalanced ? p : 0.0;
            if (!child->getAttrString("y").isEmpty()) point.y = child->getAttrDouble("y");
            else point.y = isVertical || !isBalanced ? 0.0 : p;
            point.rawX = point.x;
            point.rawY = point.y;
            points.push_back(point);
            p += step;
        }
    }
    // The record is fetched again and given the defaults. The count is set before the points are
    // installed, and a failure there stops the install.
    CSurfaceLayerData* r = record();
    r->defaultPoint = defaultPoint;
    if (CErrorTrace* error = surface->setLayerPointCount(layerIndex, static_cast<int32_t>(points.size())))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    surface->installLayerPoints(layerIndex, points);
    return nullptr;
}

// --- Attributes ---

template <typename T>
CErrorTrace* CControlSurfaceLayer::setAndRebuild(T& field, T value) {
    // An unchanged value skips the rebuild. A value set before init is kept and used by the build
    // in initChilds.
    if (field == value) return nullptr;
    field = value;
    return passErrorContext(buildPoints(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlSurfaceLayer::attrBasePointNum(CAttrValue* value) {
    const CString& text = readAttrString(value);
    if (text.isEmpty()) return nullptr;
    // The base is the first code unit of the text, and empty text is ignored.
    return setAndRebuild(defaultPoint.numberBase, static_cast<int32_t>(text.unitAt(0)));
}

CErrorTrace* CControlSurfaceLayer::attrColor(CAttrValue* value) { return setAndRebuild(defaultPoint.color, readAttrInt(value)); }

// The attribute value itself is unused. The swatch is looked up by the attribute's name and
// forwarded even if the lookup gave nullptr.
CErrorTrace* CControlSurfaceLayer::attrColorSwatch(CAttrValue* /*value*/) {
    CColorSwatch* swatch = nullptr;
    if (CErrorTrace* error = findObjectByAttr(swatch, CString("color-swatch"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (surface != nullptr) surface->setLayerColorSwatch(layerIndex, swatch);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold(CAttrValue* value) {
    if (surface != nullptr) surface->setFreeformThreshold(layerIndex, readAttrDouble(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrFreeformDrawingPointCount(CAttrValue* value) {
    if (surface != nullptr) surface->setFreeformPointCount(layerIndex, readAttrInt(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrIsBalanced(CAttrValue* value) { return setAndRebuild(isBalanced, readAttrBool(value)); }

CErrorTrace* CControlSurfaceLayer::attrIsDragSegments(CAttrValue* value) {
    if (surface != nullptr) surface->setLayerDragSegments(layerIndex, readAttrBool(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrIsEditable(CAttrValue* value) {
    if (surface != nullptr) surface->setLayerEditable(layerIndex, readAttrBool(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrIsFixedX(CAttrValue* value) {
    return setAndRebuild(defaultPoint.isFixedX, readAttrBool(value));
}

CErrorTrace* CControlSurfaceLayer::attrIsFixedY(CAttrValue* value) {
    return setAndRebuild(defaultPoint.isFixedY, readAttrBool(value));
}

CErrorTrace* CControlSurfaceLayer::attrIsSorted(CAttrValue* value) {
    if (surface != nullptr) surface->setLayerSorted(layerIndex, readAttrBool(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrIsVertical(CAttrValue* value) {
    // The flag is stored locally for buildPoints even without a surface, but changing it triggers
    // no rebuild.
    isVertical = readAttrBool(value);
    if (surface != nullptr) surface->setLayerVertical(layerIndex, isVertical);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrIsHidden(CAttrValue* value) {
    if (surface != nullptr) surface->setLayerVisible(layerIndex, !readAttrBool(value));
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrLinkedLayer(CAttrValue* value) {
    // A value set before the record exists is dropped.
    if (CSurfaceLayerData* r = record()) r->linkedLayer = readAttrString(value);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrKind(CAttrValue* value) {
    const CString& text = readAttrString(value);
    // Kinds other than "anchor" and "point" are ignored.
    if (text == "anchor") return setAndRebuild(defaultPoint.kind, kSurfacePointKindAnchor);
    if (text == "point") return setAndRebuild(defaultPoint.kind, kSurfacePointKindPoint);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrMinDistance(CAttrValue* value) {
    if (CSurfaceLayerData* r = record()) r->minDistance = readAttrDouble(value);
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::bindRange(CAttrValue* /*value*/, CTarget<CMinMax*> CSurfaceLayerData::*member,
                                             bool listen, const char* attrName) {
    // A missing range or record leaves the target untouched. The target is bound on behalf of the
    // surface, so for X and Y the "min-max-update" notices reach the surface's onMinMaxUpdate.
    CMinMax* range = nullptr;
    if (CErrorTrace* error = findObjectByAttr(range, CString(attrName), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CSurfaceLayerData* r = record();
    if (r == nullptr || range == nullptr) return nullptr;
    CTarget<CMinMax*>& target = r->*member;
    // The listener is added before binding. The alternate Y range gets no listener and is marked
    // required instead.
    if (listen) target.addListener(CString("min-max-update"), CString("min-max-update"));
    target.bind(surface, range->getFullName(), gEmptyString, nullptr, gEmptyString);
    if (!listen) target.isRequired = true;
    return nullptr;
}

CErrorTrace* CControlSurfaceLayer::attrMinMaxX(CAttrValue* value) {
    return bindRange(value, &CSurfaceLayerData::minMaxX, true, "min-max-x");
}

CErrorTrace* CControlSurfaceLayer::attrMinMaxY(CAttrValue* value) {
    return bindRange(value, &CSurfaceLayerData::minMaxY, true, "min-max-y");
}

CErrorTrace* CControlSurfaceLayer::attrMinMaxYAlt(CAttrValue* value) {
    return bindRange(value, &CSurfaceLayerData::minMaxYAlt, false, "min-max-y-alt");
}

}  // namespace qel
