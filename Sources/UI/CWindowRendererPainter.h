// CWindowRendererPainter: what the render pass asks of the views of a window, answered by CView: the
// once-per-pass preparation on the UI thread (colour states, render items), the paint of one sector on
// any thread, and the clip record in window pixels. An object in a sector that is not a CView is never
// prepared, so it is never painted.
#pragma once
#include "UI/CRenderPass.h"

namespace qel {

class CWindowRendererPainter final : public CRenderPainter {
public:
    bool preparePaint(CViewBasePlacement* view) override;
    void paintView(CViewBasePlacement* view, CRenderTile* sector) override;
    void getClipRecord(CViewBasePlacement* view, CPixelRect& clip, CPixelRect& opaque, bool& hasOpaque) override;
};

}  // namespace qel
