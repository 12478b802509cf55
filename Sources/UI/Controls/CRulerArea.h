// CRulerArea ("ui:ruler-area"): the view on which a ruler paints its label captions. The ruler creates,
// fills, places and removes the captions and sizes the area; the area lays them out and paints them.
//
// The same unit holds the ruler scale engine as static functions over a CRulerScale (CRulerScale.h):
// value-to-position mapping, the tick and label layout and the label texts. They keep no state.
//
// Files: CRulerArea.cpp (the view), CRulerAreaLayout.cpp (mapping, end labels, stepped ticks, merging),
// CRulerAreaLabels.cpp (line-count and linear-title layouts, label texts).
//
// Threads: UI thread only.
#pragma once
#include <memory>
#include <vector>

#include "UI/CCaptionLayout.h"
#include "UI/Controls/CRulerScale.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CRulerArea : public CView {
public:
    // "text-color" names colour slot 0, which the captions draw with.
    [[nodiscard]] CErrorTrace* init() override;
    // Lays out every caption's glyphs; false (the area sits the frame out) at the first caption without a font.
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    // Caption list, driven by the ruler.
    CCaptionLayout* addCaption();
    void removeCaption(int32_t index);

    std::vector<std::unique_ptr<CCaptionLayout>> captions;

    // --- Scale engine ---
    // The axis coordinate of `value` (absolute), or its offset from the lower axis coordinate.
    static double valueToPosition(const CRulerScale& scale, bool invert, bool absolute, double value);
    // Clears and rebuilds ticks, labels and label values from the range, geometry and options.
    static void buildLabels(CRulerScale& scale, bool isVertical);
    static void layoutLineCount(CRulerScale& scale, bool first, double t0, double step);
    static void layoutLinearTitles(CRulerScale& scale);
    static void addEndLabels(CRulerScale& scale);
    static void addSteppedTicks(CRulerScale& scale, bool coarse, bool fine, bool isVertical, int32_t entry);
    static void mergeDuplicateLabels(CRulerScale& scale, int32_t n);
    static CString labelTextForValue(const CRulerScale& scale, double value);
    // A value's text: a title picked over [low, high] when `titles` is given, else the printf `format`
    // ("%g" when it is not exactly one floating conversion), thousands with a 'k' on a log scale.
    static CString formatLabel(bool isLog, const CString& format, const CValueList* titles, double value,
                               double low, double high);
    // The normalised fraction of a value: linear or logarithmic, with the power curve when asked.
    static double fraction(const CRulerScale& scale, double value, bool withPower);
};

}  // namespace qel
