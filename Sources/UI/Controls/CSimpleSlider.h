// CSimpleSlider ("ui:simple-slider"): a horizontal or vertical slider, a handle moving along a track of
// three images, showing and editing one normalised value of its UI parameter. The value logic is its child
// engine's (".ui-param-controller"): a press on the handle starts a shift drag at twice the plain drag
// speed, moves follow the pointer with the range limit on, the release puts the pointer back where it
// grabbed the handle, the wheel steps, a double click resets. Alt at the press edits every active group,
// shown by the multi-change display named by "multichange-display".
//
// Images of the range: 0 handle, 1 handle while dragged, 2 left (top) cap, 3 track middle, 4 right (bottom)
// cap, 5 handle shadow. UI thread only, except paint (render workers, reading only).
#pragma once
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CGlobalSettings;
class CUIParamController;

// What a slider asks of its multi-change display: update (shown, and the engine's all-groups flag set, when
// allGroups; hidden otherwise) and show (fill and place it, or refresh its values).
class CMultiChangePopup {
public:
    virtual ~CMultiChangePopup() = default;
    [[nodiscard]] virtual CErrorTrace* update(bool allGroups) = 0;
    [[nodiscard]] virtual CErrorTrace* show() = 0;
};

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    CSimpleSlider() = default;
    ~CSimpleSlider() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;
    QEL_ATTR_HANDLER(CSimpleSlider, attrUiStyleShadowHidden)
    [[nodiscard]] CErrorTrace* updateCompactSize() override;

    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    bool preparePaint() override;

    // Over the central 80 % of the handle (view coordinates).
    bool isOverHandle(double x, double y) const;
    CUIParamController* getController() const { return controller; }

    CPoint grabOffset;
    int32_t handleX = 0, handleY = 0;  // handle centre, window pixels
    int32_t originX = 0, originY = 0;
    double handleWidth = 0.0, handleHeight = 0.0;
    double travel = 0.0;
    int32_t trackX[3] = {0, 0, 0}, trackY[3] = {0, 0, 0};
    bool isHover = false;
    bool isShadowHidden = false;
    bool isVertical = false;
    double value = 0.0;

private:
    CMultiChangePopup* popup();

    int32_t trackClips[3] = {-1, -1, -1};
    CPreparedImage track[3];
    CPreparedImage shadow;
    CPreparedImage handle;
    CPreparedImage handleDragged;
    CTarget<CGlobalSettings*> globalSettings;
    CTarget<CObject*> multiChangeDisplay;
    CUIParamController* controller = nullptr;
};

}  // namespace qel
