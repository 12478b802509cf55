// The ruler scale engine: value mapping, the stepping parser, end labels, the stepped tick and label passes
// and the merging of duplicate label texts.
#include <algorithm>
#include <cmath>

#include "Core/CNumberText.h"
#include "Core/CStringArray.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CControlNumbers.h"

namespace qel {

namespace {

// A pass that would walk more candidates than this is skipped: a tiny step would stall the editor.
constexpr double kMaxCandidates = 1e5;

// Relative equality: two zeros match, but zero never matches a nonzero value.
bool isSame(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kControlEpsilon; }

bool containsZero(const CRulerScale& s) {
    return std::min(s.minimum, s.maximum) <= 0.0 && std::max(s.minimum, s.maximum) >= 0.0;
}

void addTick(CRulerScale& s, int32_t level, double position, bool isFine) {
    s.ticks[size_t(level)].push_back(CRulerTick{position, uint8_t(isFine ? 1 : 0)});
}

void addLabel(CRulerScale& s, double position, double value) {
    s.labels.push_back(CRulerLabel{position, CRulerArea::labelTextForValue(s, value)});
    s.labelValues.push_back(value);
}

// Also true for a zero or NaN step, because the test is negated. A range of 1 with step 1e-6 gives
// 1e6 candidates and is skipped.
bool tooManyCandidates(const CRulerScale& s, double step) {
    return !(std::fabs(s.maximum - s.minimum) / step <= kMaxCandidates);
}

}  // namespace

// Makes one CRulerStepping per entry, in text order. "1/5/10%" gives fine 1, middle 5 and a coarse
// fraction of 0.1, whose step stays 0 until buildLabels derives it. An empty text gives no entries
// and returns true.
bool parseRulerStepping(const CString& text, std::vector<CRulerStepping>& out) {
    out.clear();
    CStringArray entries;
    text.split(entries, ' ', true, true);
    for (int32_t e = 0; e < entries.count(); ++e) {
        CStringArray parts;
        entries[e].split(parts, '/', true, true);
        if (parts.count() < 2 || parts.count() > 3) {
            out.clear();
            return false;
        }
        std::array<double, 3> numbers{};
        std::array<uint8_t, 3> percent{};
        for (int32_t i = 0; i < parts.count(); ++i) {
            CString part = parts[i].narrowed();
            if (part.length > 0 && part.unitAt(part.length - 1) == U'%') {
                percent[size_t(i)] = 1;
                part.resize(part.length - 1, true);
            }
            bool ok = false;
            const double v = parseDouble(part.narrowText(), &ok);
            numbers[size_t(i)] = ok && std::isfinite(v) ? std::fabs(v) : 0.0;
        }
        CRulerStepping stepping;
        // Two numbers: the first is both the fine and the middle step.
        const int32_t from[3] = {0, parts.count() == 2 ? 0 : 1, parts.count() == 2 ? 1 : 2};
        for (int32_t k = 0; k < 3; ++k) {
            const size_t i = size_t(from[k]);
            stepping.isPercent[size_t(k)] = percent[i];
            if (percent[i])
                stepping.fractions[size_t(k)] = numbers[i] * 0.01;
            else
                stepping.steps[size_t(k)] = numbers[i];
        }
        out.push_back(stepping);
    }
    return true;
}

double CRulerArea::fraction(const CRulerScale& s, double value, bool withPower) {
    double f = 0.0;
    if (s.isLog) {
        if (s.minimum > 0.0 && s.maximum > 0.0) f = std::log((1.0 / s.minimum) * value) / std::log((1.0 / s.minimum) * s.maximum);
    } else {
        const double d = s.maximum - s.minimum;
        f = isControlZero(d) ? 0.0 : (value - s.minimum) / d;
    }
    if (withPower && std::fabs(s.power - 1.0) > std::fabs(s.power) * kControlEpsilon + kControlEpsilon) f = f >= 0.0 ? std::pow(f, s.power) : 0.0;
    return f;
}

// The maximum sits at start and the minimum at end, whichever way the axis runs; a waveform uses
// half the length. A fraction of 0.25 gives 75 for start 0 and end 100, and an offset of 25 from
// the lower coordinate for start 100 and end 0.
double CRulerArea::valueToPosition(const CRulerScale& s, bool invert, bool absolute, double value) {
    double e = fraction(s, value, true);
    if (invert) e = 1.0 - e;
    const double h = (s.end - s.start) * (s.isWaveform ? 0.5 : 1.0);
    double r = absolute ? s.start + std::min(0.0, h) : 0.0;
    if (s.start < s.end)
        r += h * (1.0 - e);
    else
        r -= h * e;
    return r;
}

void CRulerArea::buildLabels(CRulerScale& s, bool isVertical) {
    for (auto& level : s.ticks) level.clear();
    s.labels.clear();
    s.labelValues.clear();
    // base is the lower axis coordinate that valueToPosition offsets are added to; on a waveform
    // the span is one half, mirrored into the other half.
    s.span = s.end - s.start;
    s.base = s.span > 0.0 ? s.start : s.end;
    if (s.isWaveform) s.span *= 0.5;
    // Cases are tried in order: an all-zero range draws nothing, a zero span gets one label, then
    // line count, then linear titles, and only otherwise end labels with stepped passes.
    if (isControlZero(s.minimum) && isControlZero(s.maximum)) return;
    if (isControlZero(s.span)) {
        s.labels.push_back(CRulerLabel{s.start, labelTextForValue(s, s.maximum)});
        return;
    }
    if (s.lineCount >= 2) {
        layoutLineCount(s, true, 0.0, 1.0 / (s.lineCount - 1));
        return;
    }
    if (s.isLabelsLinear) {
        layoutLinearTitles(s);
        return;
    }
    addEndLabels(s);
    if (s.steppings.empty()) return;
    const double range = s.maximum - s.minimum;
    for (CRulerStepping& st : s.steppings)
        for (size_t k = 0; k < 3; ++k)
            if (st.isPercent[k]) st.steps[k] = st.fractions[k] * range;

    // The first (finest) entry whose middle step is wider than the label spacing on screen.
    int32_t chosen = int32_t(s.steppings.size()) - 1;
    // Picks the first entry whose middle step spans more than labelSpacing pixels, skipping any
    // whose fine step exceeds the candidate limit. Example: range 0..100 on 200 px with spacing 30
    // gives 10 px for middle 5, 20 px for middle 10 and 50 px for middle 25, so the entry with
    // middle 25 wins.
    const double maxOffset = valueToPosition(s, false, false, s.maximum);
    for (size_t i = 0; i < s.steppings.size(); ++i) {
        if (tooManyCandidates(s, std::fabs(s.steppings[i].steps[0]))) continue;
        const double v = s.maximum - s.steppings[i].steps[1];
        if (std::fabs(maxOffset - valueToPosition(s, false, false, v)) > s.scaleFactor * s.labelSpacing) {
            chosen = int32_t(i);
            break;
        }
    }
    // End labels are counted here so that merging spares them and the waveform mirror copies only
    // stepped labels.
    const int32_t n = int32_t(s.labels.size());
    const int32_t valueCount = int32_t(s.labelValues.size());
    // Coarse runs first, because the middle and fine passes test overlap against its ticks and
    // labels.
    addSteppedTicks(s, true, false, isVertical, chosen);
    addSteppedTicks(s, false, false, isVertical, chosen);
    addSteppedTicks(s, false, true, isVertical, chosen);
    const bool hasPoint = CString::matchWildcardWN(s.labelFormat, "*.*", 0);
    // Duplicates are merged only for formats with no point or matching "*.0f", whose texts can
    // repeat after rounding.
    if (!hasPoint || CString::matchWildcardWN(s.labelFormat, "*.0f", 0)) mergeDuplicateLabels(s, n);
    // Mirrors stepped labels about the axis middle; the copies get no label values.
    if (s.isWaveform) {
        const size_t count = s.labels.size();
        for (size_t i = size_t(valueCount); i < count; ++i)
            s.labels.push_back(CRulerLabel{s.end - s.labels[i].position + s.start, s.labels[i].text});
    }
}

// Ends go on level 3 on linear rulers and level 1 on log rulers. The maximum is labelled at start
// (and at end as well on a waveform), and the minimum at start + span.
void CRulerArea::addEndLabels(CRulerScale& s) {
    const int32_t level = s.isLog ? 1 : 3;
    addTick(s, level, s.start, false);
    addLabel(s, s.start, s.maximum);
    if (s.isWaveform) {
        addTick(s, level, s.end, false);
        addLabel(s, s.end, s.maximum);
    }
    addTick(s, level, s.start + s.span, false);
    addLabel(s, s.start + s.span, s.minimum);
    // Only linear ranges that include zero get a zero line. Its "0" label needs more than half a
    // label size of room from both ends: 6 px for size 12 at factor 1.
    if (s.isLog || !containsZero(s)) return;
    const double z = valueToPosition(s, false, false, 0.0);
    addTick(s, level, s.base + z, false);
    const double room = 0.5 * s.labelSize * s.scaleFactor;
    if (std::fabs(valueToPosition(s, false, false, s.minimum) - z) > room &&
        std::fabs(valueToPosition(s, false, false, s.maximum) - z) > room)
        addLabel(s, s.base + z, 0.0);
    if (s.isWaveform) addTick(s, level, s.end - (s.base + z) + s.start, false);
}

namespace {

// The candidate values of one stepped pass, from the maximum toward the minimum.
class CRulerWalk {
public:
    // A linear walk starts two steps above the maximum rounded to the step: for maximum 97 and
    // step 10 it starts at 120 and yields 90, 80 and so on. A log walk ignores the step.
    CRulerWalk(const CRulerScale& scale, double step) : s(scale), signedStep(step) {
        ascending = s.minimum <= s.maximum;
        if (s.isLog) {
            n = 100;
            decade = 10000.0;
        } else {
            value = (std::round(s.maximum / step) + 1.0) * step + step;
        }
    }

    // The next candidate; false when the pass is over.
    bool next(double& out) {
        if (isRepeating) {
            isRepeating = false;
            out = last;
            return true;
        }
        // Log candidates run from 1,000,000 down to 10,000 in steps of 10,000, then 9 to 1 times
        // 1000, 100 and 10, then 9 down to 2.
        if (s.isLog) {
            if (decade < 0.9) return false;
            out = last = n * decade;
            // The last decade ends at 2: one is never a tick of a log ruler.
            if (--n < (decade < 1.5 ? 2 : 1)) {
                decade *= 0.1;
                n = 9;
            }
            return true;
        }
        // The walk stops only after a candidate reached or passed the minimum, so one value past
        // the minimum can still be yielded; callers drop it.
        if (isSame(value, s.minimum) || beyondMinimum(value)) return false;
        value -= signedStep;
        while (beyondMaximum(value)) {
            if (beyondMinimum(value)) return false;
            value -= signedStep;
        }
        out = value;
        return true;
    }
    // Returns the candidate just walked once more.
    void repeat() { isRepeating = true; }
    bool beyondMinimum(double v) const { return ascending ? v < s.minimum : v > s.minimum; }
    bool beyondMaximum(double v) const { return ascending ? v > s.maximum : v < s.maximum; }

private:
    const CRulerScale& s;
    double signedStep;
    bool ascending = true;
    double value = 0.0;
    int32_t n = 0;
    double decade = 0.0;
    double last = 0.0;
    bool isRepeating = false;
};

}  // namespace

// A single pass over one step of the chosen entry; an out-of-range entry adds nothing. A
// percentage step is measured against the range's magnitude, and its sign follows the direction
// from minimum to maximum.
void CRulerArea::addSteppedTicks(CRulerScale& s, bool coarse, bool fine, bool isVertical, int32_t entry) {
    if (entry < 0 || entry >= int32_t(s.steppings.size())) return;
    const CRulerStepping& st = s.steppings[size_t(entry)];
    const size_t part = coarse ? 2 : fine ? 0 : 1;
    const double magnitude = st.isPercent[part] ? st.fractions[part] * std::fabs(s.maximum - s.minimum) : st.steps[part];
    if (!s.isLog && (!(magnitude > 0.0) || tooManyCandidates(s, magnitude))) return;
    const double step = s.maximum < s.minimum ? -magnitude : magnitude;
    // On linear rulers coarse ticks go to level 2, middle to 1 and fine to 0; every log pass uses
    // level 1.
    const int32_t level = s.isLog ? 1 : coarse ? 2 : fine ? 0 : 1;
    const double a = valueToPosition(s, false, false, s.minimum);
    const double b = valueToPosition(s, false, false, s.maximum);
    // When the range does not include zero, the zero offset lies far away so its distance checks
    // always pass.
    const double z = containsZero(s) ? valueToPosition(s, false, false, 0.0) : -1e20;
    const double lower = std::min(s.minimum, s.maximum), upper = std::max(s.minimum, s.maximum);
    const double c = s.scaleFactor * s.labelSize;
    const bool blockByNeighbours = s.isHideOverlappingLabels && !coarse;
    // Starting at twice the span keeps the first candidate at least a span away from them.
    double lastTick = 2.0 * s.span, lastLabel = 2.0 * s.span;
    bool wasAbove = false, crossed = false;
    CRulerWalk walk(s, step);
    double g = 0.0;
    while (walk.next(g)) {
        if (s.isLog) {
            const bool above = walk.beyondMaximum(g) && !isSame(g, s.maximum);
            // Example: with maximum 15000, 20000 is above and 10000 crosses; 10000 is placed only
            // if its offset is more than c from the maximum's.
            if (!above && !crossed && wasAbove && !isSame(g, s.maximum)) {
                // The first candidate past the maximum: the maximum stands in for this step; the candidate is
                // walked again only when it keeps clear of the maximum's end label.
                crossed = true;
                const double distance = std::fabs(b - valueToPosition(s, false, false, g));
                if (distance > c) walk.repeat();
                wasAbove = false;
                continue;
            }
            wasAbove = above;
        }
        // Ends, zero and out-of-range values are skipped; the end labels and the zero line already
        // mark them.
        if (isSame(g, s.minimum) || isSame(g, s.maximum) || isControlZero(g) || g < lower || g > upper) continue;
        const double q = valueToPosition(s, false, false, g);
        const double at = s.base + q;
        // A tick needs more than 2 px from the last tick and more than 3 px from the zero line and
        // both ends.
        if (std::fabs(lastTick - q) > 2.0 && std::fabs(z - q) > 3.0 && std::fabs(a - q) > 3.0 && std::fabs(b - q) > 3.0) {
            bool blocked = false;
            if (blockByNeighbours)
                for (const CRulerTick& t : s.ticks[2])
                    if (std::fabs(t.position + 1.0 - at) < 2.0) blocked = true;
            // On a vertical ruler, ticks beyond start + span are dropped.
            if (isVertical && at > s.start + s.span) blocked = true;
            if (!blocked) {
                addTick(s, level, at, fine);
                lastTick = q;
                if (s.isWaveform) addTick(s, level, s.end - at + s.start, fine);
            }
        }
        if (fine) continue;
        // A label needs more than c from the last label, both ends and zero. Middle labels must
        // also clear every label placed so far, end and coarse ones included.
        if (std::fabs(lastLabel - q) > c && std::fabs(a - q) > c && std::fabs(b - q) > c && std::fabs(z - q) > c) {
            bool blocked = false;
            if (blockByNeighbours)
                for (const CRulerLabel& l : s.labels)
                    if (std::fabs(l.position - at) < c) blocked = true;
            if (!blocked) {
                addLabel(s, at, g);
                lastLabel = q;
            }
        }
    }
}

void CRulerArea::mergeDuplicateLabels(CRulerScale& s, int32_t n) {
    const int32_t count = int32_t(s.labels.size());
    std::vector<uint8_t> keep(size_t(count), 1), handled(size_t(count), 0);
    for (int32_t i = n; i < count; ++i) {
        const CString& text = s.labels[size_t(i)].text;
        if (handled[size_t(i)] || text.isEmpty()) continue;
        bool ok = false;
        double x = parseDouble(text.narrowed().narrowText(), &ok);
        if (!ok) x = -999.0;
        bool isEndText = false;
        for (int32_t j = 0; j < n; ++j)
            if (s.labels[size_t(j)].text.compare(text) == 0) isEndText = true;
        int32_t survivor = -1;
        double best = 999.0;
        for (int32_t j = n; j < count; ++j) {
            if (s.labels[size_t(j)].text.compare(text) != 0) continue;
            handled[size_t(j)] = 1;
            keep[size_t(j)] = 0;
            const double d = j < int32_t(s.labelValues.size()) ? std::fabs(s.labelValues[size_t(j)] - x) : 999.0;
            if (d < best) {
                best = d;
                survivor = j;
            }
        }
        if (!isEndText) keep[size_t(survivor < 0 ? i : survivor)] = 1;
    }
    // Rebuilds both lists in their old order; a kept label with no value adds nothing to the
    // values.
    std::vector<CRulerLabel> labels;
    std::vector<double> values;
    for (int32_t i = 0; i < count; ++i) {
        if (!keep[size_t(i)]) continue;
        labels.push_back(std::move(s.labels[size_t(i)]));
        if (i < int32_t(s.labelValues.size())) values.push_back(s.labelValues[size_t(i)]);
    }
    s.labels = std::move(labels);
    s.labelValues = std::move(values);
}

}  // namespace qel
