// CView: the class every view and control of the editor derives from ("ui:view"). It joins the three base
// layers (placement, states and morphs, input events) and adds what a drawable view needs: its root view
// and window, the colour table resolved from the dynamic palette, the image set, the clip records in whole
// window pixels, the window's sector map (root view only) and the bookkeeping of pop-ups.
//
// Files: CView.cpp (set-up, teardown, geometry, window access, class table), CViewColors.cpp (clip
// records, colours, gradient animation), CViewPopups.cpp (pop-ups, results, close confirmation),
// CViewPaint.cpp (image drawing, lines, curve passes, the paint pass with opacity layer and cross-fade).
//
// The window is reached only through the renderer named by the root view's "window" attribute, found
// afresh at each use. Everything runs on the UI thread except paintView and the drawing operations it
// calls, which render workers run with the tile's colour state and only read the view.
#pragma once
#include <cstdint>
#include <vector>

#include "UI/CPixelRect.h"
#include "UI/CViewBaseCtlEvents.h"
#include "UI/CViewClipRect.h"
#include "UI/CViewColorTable.h"

namespace qel {

class CColor;
class CImageLayer;
class CImageSet;
class CSectorMap;
class CWindowRenderer;
class CWindowSharedData;
struct CBitmapEffect;
struct CInputState;
struct CRenderItem;
struct CRenderTile;

// Render items of one image, prepared on the UI thread and drawn by workers.
struct CPreparedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<CRenderItem*> items;
    int32_t count = 0;
};

class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* buildChilds() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;

    // --- Virtual operations ---
    // Writes the view and its subtree to the log as an outline (tags, names, layout figures, attributes).
    [[nodiscard]] virtual CErrorTrace* dumpTree(CObject* object, int32_t level, const CStringArray* extraLines);
    QEL_ATTR_HANDLER(CView, attrColor)
    QEL_ATTR_HANDLER(CView, attrDebugArea)
    QEL_ATTR_HANDLER(CView, attrImageSet)
    QEL_ATTR_HANDLER(CView, attrImageSetRange)
    QEL_ATTR_HANDLER(CView, attrIsGradientAnimated)
    QEL_EVENT_HANDLER(CView, onCloseWindow)
    QEL_EVENT_PARAM_HANDLER(CView, onDropFiles)
    QEL_EVENT_HANDLER(CView, onDynamicPaletteUpdated)
    QEL_EVENT_HANDLER(CView, onGradientTimer)
    QEL_EVENT_HANDLER(CView, onMinimizeWindow)
    QEL_EVENT_PARAM_HANDLER(CView, onPreCloseWindow)
    QEL_EVENT_HANDLER(CView, onPopupClosed)
    QEL_EVENT_PARAM_HANDLER(CView, onPopupCreated)
    QEL_EVENT_PARAM_HANDLER(CView, onPopupToggle)
    QEL_EVENT_PARAM_HANDLER(CView, onPopupResult)
    QEL_EVENT_HANDLER(CView, onRequestViewAreaUpdates)
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    // Draws the view into the tile's current target (workers); CView draws nothing.
    virtual void paint(CRenderTile* tile) { (void)tile; }
    // Prepares the frame's render items (UI thread); false leaves the view out of the frame.
    virtual bool preparePaint() { return true; }

    void removeFromSectorMap(const CRect& rect, CViewBasePlacement* view) override;
    [[nodiscard]] CErrorTrace* updateLayoutAndHover() override;
    double getTime() override;
    [[nodiscard]] CErrorTrace* updateScroller();

    // --- Window access ---
    CWindowRenderer* getWindowRenderer();
    CInputState* getInputState();
    bool getMousePosition(CPoint& p, bool relativeToClip, bool relativeToView);
    bool isMouseInWindow();
    void moveMouseCursor(const CPoint& q);
    void moveMouseCursorInWindow(const CPoint& q);
    void moveMouseCursorToScreenPoint(const CPoint& q);
    void showCursor(bool show);
    double getSystemScale();
    CPoint getWindowPosition();
    CView* getTopRootView();
    void* getNativeWindow();
    void** getNativeWindowSlot();
    void listenWindowRender(const CString& handlerName);
    [[nodiscard]] CErrorTrace* forwardMouseWheel(CEventParams* params);
    CView* findScrollerV();
    CView* parentViewAsView() const { return parentView; }

    // --- Clip records and colours (CViewColors.cpp) ---
    int32_t addClipRect();
    // r in the view's own pixels: the record moves with the view's total rectangle, its edges snapped apart
    // from the rounded origin, as content drawn from that origin is.
    void setClipRect(int32_t index, const CRect& r);
    // r in window pixels, snapped as record 0 is: a part fixed to the view's box while its content scrolls.
    void setWindowClipRect(int32_t index, const CRect& r);
    void clearClipRect(int32_t index);
    void fillClipRect(CRenderTile* tile, int32_t index, CColor* color, int32_t gradientIndex);
    void drawDebugArea(CRenderTile* tile, int32_t index);
    // The colour of variant v in the tile's pass state (workers) or the current state (tile null).
    CColor* getPaintColor(CRenderTile* tile, int32_t v);

    // --- Pop-ups (CViewPopups.cpp) ---
    [[nodiscard]] CErrorTrace* answerCloseRequest(CEventParams* params);
    bool showError(CErrorTrace* error, const CString& title, bool copyAllowed);
    void openErrorPopup(const CString& text, const CString& title, bool copyAllowed);

    // --- Images and painting (CViewPaint.cpp) ---
    CImageLayer* getImageSize(int32_t index, bool useRange, double& width, double& height, bool scaled);
    void getAlignedImageCoords(int32_t index, bool useRange, int32_t alignH, int32_t alignV, int32_t record,
                               int32_t& x, int32_t& y);
    void getImageLayerColor(int32_t index, bool useRange, CColor*& color, int32_t& gradientIndex);
    void prepareImage(CPreparedImage& prepared, int32_t index, bool useRange, bool ignoreColorOpacity,
                      CColor* overrideColor, double opacity);
    void prepareImageLayer(CRenderItem*& item, CImageLayer* layer, CColor* color, bool isText,
                           bool ignoreColorOpacity, double opacity);
    void drawImage(CRenderTile* tile, const CPreparedImage& prepared, int32_t px, int32_t py, int32_t record,
                   bool repeatH, bool repeatV);
    void drawStraightLine(CRenderTile* tile, int32_t ax, int32_t ay, int32_t bx, int32_t by, const CColor* color,
                          int32_t gradientIndex, double weight);
    // Chooses the curve routine: brushless picks the polyline, column or filled curve (by one point per
    // column and fill), otherwise the brush routines when the record has a brush; the filled curve also
    // takes the view's area and the gradient values.
    void selectEffect(CBitmapEffect& effect, bool brushless, bool perColumn, bool fill, bool alphaGradient,
                      double endFactor, double kneeFactor, double kneePosition);
    void applyEffect(CRenderTile* tile, CBitmapEffect& effect);
    // Paints the view into one tile with its opacity layer and state cross-fade (workers).
    void paintView(CRenderTile* tile);
    // The window's render preparation for this view (UI thread, once per frame): shown-disabled flag,
    // colour states of both looks present and the current one selected, table refreshed, preparePaint.
    void prepareRender();

    // --- The record ---
    bool isDebugArea = false;
    CWindowSharedData* windowSharedData = nullptr;
    CSectorMap* sectorMap = nullptr;
    std::vector<CViewClipRect*> clipRects;
    CViewColorTable* colorTable = nullptr;
    double gradientStartTime = 0.0;
    CImageSet* imageSet = nullptr;
    bool isAutoRatioX = false;
    bool isAutoRatioY = false;
    bool isColorTableShared = false;
    bool isShownDisabled = false;
    bool isGradientAnimated = false;
    bool hasLocalPopup = false;
    bool isInCurrentFrame = false;
    bool isViewAreaUpdateRequested = false;
    bool isWindowDraggable = false;
    CRect lastClipRect;
    CRect lastTotalRect;
    CStringMap popupWindows;
    CView* parentView = nullptr;
    CString* localPopupName = nullptr;
    CView* rootView = nullptr;

private:
    void forgetLocalPopup();
    void paintPass(CRenderTile* tile, const CString& colorState);
    int32_t imageIndex(int32_t index, bool useRange);
};

// The first position of a repeated image on the grid through p (steps of `step`) at or before `low`, so
// that the repeats cover everything from `low` on.
int32_t firstRepeatPosition(int32_t p, int32_t step, int32_t low);

}  // namespace qel
