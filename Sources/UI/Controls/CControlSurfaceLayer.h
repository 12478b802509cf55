// CControlSurfaceLayer ("ui:control-surface-layer"): the scheme object that configures one layer of its
// parent control surface. It registers the layer's record with the surface in init, binds its "ui:ui-param"
// children by short name ("ui-param-xy", "ui-param-count", ...), builds the declared points (an even spread of
// "point-count" points, or one per "ui:cs-point" child) and hands every parameter change and attribute on to
// the surface with its layer index. A change of the count parameter rebuilds the declared points, so a
// slider layer re-spreads its sliders across x whenever the band count changes.
//
// Threads: UI thread only.
#pragma once
#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurface;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrBasePointNum)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrColor)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrColorSwatch)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrFreeformDrawingDistanceThreshold)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrFreeformDrawingPointCount)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsBalanced)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsDragSegments)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsEditable)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsFixedX)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsFixedY)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsSorted)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsVertical)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrIsHidden)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrLinkedLayer)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrKind)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrMinDistance)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrMinMaxX)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrMinMaxY)
    QEL_ATTR_HANDLER(CControlSurfaceLayer, attrMinMaxYAlt)

    [[nodiscard]] CErrorTrace* buildPoints();
    CSurfaceLayerData* record();

    CSurfacePoint defaultPoint;
    CControlSurface* surface = nullptr;
    bool isBalanced = false;
    bool isVertical = false;
    int32_t layerIndex = -1;
    CUIParam* countParam = nullptr;

private:
    // Stores a changed default-point field and rebuilds the points.
    template <typename T>
    [[nodiscard]] CErrorTrace* setAndRebuild(T& field, T value);
    [[nodiscard]] CErrorTrace* bindRange(CAttrValue* value, CTarget<CMinMax*> CSurfaceLayerData::*member,
                                         bool listen, const char* attrName);
};

}  // namespace qel
