// The ruler scale engine's other layouts (evenly spaced lines whose texts come from a parameter, titles
// spread evenly) and the label texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/CNumberText.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

// Places lines by normalized value t, with t = 0 at start and t = 1 at start + span; each line's
// text comes from the line-count parameter's bridge, or is empty without one. With lineCount 3 the
// first pass uses step 0.5 and makes lines at 0, 0.5 and 1; bisecting passes run only when some of
// those fell outside the visible range.
void CRulerArea::layoutLineCount(CRulerScale& s, bool first, double t0, double step) {
    // Each pass puts lines halfway between the ones made so far; stop once they would be under a pixel
    // apart, which also ends the bisection when no line falls in the visible range.
    for (;;) {
        std::vector<CRulerLabel> pass;
        for (int32_t i = 0;; ++i) {
            const double t = t0 + i * step;
            // The small margin keeps t = 1 despite rounding in i * step.
            if (!(t < 1.0001)) break;
            const double p = s.start + (1.0 - t) * s.span;
            if (p < s.visibleLow - 0.1 || p > s.visibleHigh + 0.1) continue;
            CString text;
            if (s.lineCountParam != nullptr && s.lineCountParam->getBridge() != nullptr)
                s.lineCountParam->getBridge()->normalizedToText(text, 0, 0, t);
            pass.push_back(CRulerLabel{p, std::move(text)});
            // A pass that would overrun lineCount is dropped whole.
            if (int32_t(s.labels.size() + pass.size()) > s.lineCount) return;
        }
        for (CRulerLabel& label : pass) {
            // Lines from the first pass become middle-level ticks; bisecting lines become
            // finest-level ticks.
            s.ticks[first ? 1 : 0].push_back(CRulerTick{label.position, 0});
            s.labels.push_back(std::move(label));
        }
        if (int32_t(s.labels.size()) >= s.lineCount) return;
        // The second pass starts at step/2 with the same step, and each later pass halves both, so
        // each pass lands midway between all earlier lines.
        const double nextT0 = (first ? step : t0) * 0.5;
        step = first ? step : step * 0.5;
        t0 = nextT0;
        first = false;
        // A NaN spacing also ends the loop.
        if (!(std::fabs(t0 * s.span) >= 1.0)) return;
    }
}

// Spreads the titles evenly from start to start + span, labelling each with the value at its
// fraction, so the i-th title lands at the i-th position. With 5 titles, span 100 and c 30, the
// candidates are at offsets 0, 25, 50, 75 and 100; 25 and 75 are too close to a kept label, which
// leaves 0, 50 and 100.
void CRulerArea::layoutLinearTitles(CRulerScale& s) {
    const int32_t n = s.titles != nullptr ? s.titles->titles.count() : 0;
    if (n == 0) return;
    if (n == 1) {
        s.labels.push_back(CRulerLabel{s.start + 0.5 * s.span, labelTextForValue(s, s.minimum)});
        return;
    }
    const double c = s.scaleFactor * s.labelSize;
    double q = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double g = double(i) / (n - 1);
        const double offset = s.span * g;
        const double p = s.start + offset;
        if (i == 0 || i == n - 1 || !s.isHideOverlappingLabels ||
            (std::fabs(p - q) >= c && std::fabs(offset) >= c && std::fabs(s.span - offset) >= c)) {
            s.labels.push_back(CRulerLabel{p, labelTextForValue(s, s.minimum + (s.maximum - s.minimum) * g)});
            q = p;
        }
    }
}

// Titles come first. Otherwise a scale parameter turns the value's linear fraction (power ignored)
// into its display value; otherwise the raw value is printed.
CString CRulerArea::labelTextForValue(const CRulerScale& s, double value) {
    if (s.titles != nullptr) return formatLabel(s.isLog, s.labelFormat, s.titles, value, s.minimum, s.maximum);
    if (s.scaleParam != nullptr) {
        const double display = s.scaleParam->normalizedToDisplay(0, fraction(s, value, false));
        return formatLabel(s.isLog, s.labelFormat, nullptr, display, 0.0, 1.0);
    }
    return formatLabel(s.isLog, s.labelFormat, nullptr, value, s.minimum, s.maximum);
}

CString CRulerArea::formatLabel(bool isLog, const CString& format, const CValueList* titles, double value,
                                double low, double high) {
    // Takes the title at the rounded fraction of count - 1: with 5 titles over 0..10, value 6
    // gives round(2.4) = 2. A zero range picks the first title, and an empty list gives an empty
    // text.
    if (titles != nullptr) {
        const int32_t count = titles->titles.count();
        const double d = high - low;
        const double g = std::clamp(d == 0.0 ? 0.0 : (value - low) / d, 0.0, 1.0);
        const double index = std::round((count - 1) * g);
        if (!(index >= 0.0 && index < count)) return CString();
        return titles->titles[int32_t(index)];
    }
    // On a log scale 2500 prints as "2.5k" under "%g".
    const bool isThousands = isLog && value > 999.9;
    if (isThousands) value *= 0.001;
    char buffer[64];
    if (isOneDoubleFormat(format))
        std::snprintf(buffer, sizeof buffer, format.narrowed().narrowText(), value);
    else
        std::snprintf(buffer, sizeof buffer, "%g", value);
    CString text(buffer[0] == '-' && buffer[1] == '0' && buffer[2] == 0 ? "0" : buffer);
    if (isThousands) text.appendChar('k');
    return text;
}

}  // namespace qel
