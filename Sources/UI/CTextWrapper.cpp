// CTextWrapper, layout half: the paragraph store, the setters, markup parsing, wrapping and the position
// pass. See CTextWrapper.h.
#include "UI/CTextWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "UI/CQuotedPaths.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSetObject.h"

namespace qel {

namespace {

// Scales every ascent taken from the regular font, in update and in dumpMetrics alike, so the two
// report the same value.
constexpr double kAscentFactor = 0.9998;


// The state of one paragraph's scan that a wrap returns to: where the last space was met.
struct CLastSpace {
    // -1 until a breakable space has been met.
    int32_t position = -1;
    // The pen a wrap at this space goes back to.
    double pen = 0.0;
    double height = 0.0;
    double baselineOffset = 0.0;
};

// Two decimals of a value taken to the nearest hundredth (diagnostic lines).
CString formatCentis(double value) {
    // Rounded to hundredths; the sign is printed apart because magnitude / 100 of -5 is 0: -0.05
    // gives "-0.05" and -1.234 gives "-1.23".
    const long long centis = std::llround(value * 100.0);
    const long long magnitude = centis < 0 ? -centis : centis;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", centis < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return CString(text);
}

// The ink of a glyph drawn with its pen at 0: [left, right] in window pixels; false for a glyph with none
// (a space shows nothing, whatever its bitmap holds).
bool glyphInk(const CTextGlyph& glyph, double s, double& left, double& right) {
    // Missing images, rules and spaces report no ink.
    if (glyph.image == nullptr || glyph.isRule || glyph.isSpace) return false;
    bool any = false;
    for (int32_t l = 0; l < glyph.image->layerCount; ++l) {
        const CImageLayer* layer = glyph.image->layers[l];
        if (layer == nullptr || layer->width <= 0 || layer->height <= 0) continue;
        // As the copy scaled for the window covers it: from the floor of the scaled offset to the ceiling
        // of the scaled end, in whole pixels from the glyph's pixel.
        const double k = s * layer->invScale;
        // k 1.5, offsetX 1 and width 7 give a = floor(1.5) = 1 and b = ceil(12) = 12.
        const double a = std::floor(k * layer->offsetX);
        const double b = std::ceil(k * (layer->offsetX + layer->width));
        left = any ? std::min(left, a) : a;
        right = any ? std::max(right, b) : b;
        any = true;
    }
    return any;
}

}  // namespace

// A relative tolerance of about two machine epsilons of the two sizes: two zeros are equal, while
// zero and any non-zero value are not.
bool textNearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

void CTextParagraph::clearLines() {
    // Deletes the lines it owns; the count returns to 0.
    for (int32_t i = 0; i < lineCount; ++i) delete lines[i];
    lineCount = 0;
}

bool CTextPosition::equals(const CTextPosition& other) const {
    // Line y and x are compared with tolerance, the character index exactly.
    return textNearlyEqual(lineY, other.lineY) && textNearlyEqual(x, other.x) && charIndex == other.charIndex;
}

CTextWrapper::CTextWrapper(CTextWrapperOwner* owner) : ownerView(owner) {}

CTextWrapper::~CTextWrapper() {
    for (int32_t i = 0; i < paragraphCount; ++i) delete paragraphs[i];
    for (int32_t i = 0; i < undoStateCount; ++i) delete undoStates[i];
}

// The owner's text scale, or 1 without an owner.
double CTextWrapper::getScale() const { return ownerView != nullptr ? ownerView->getTextScale() : 1.0; }

CTextParagraph* CTextWrapper::getParagraph(int32_t index) {
    // An index out of range gives the shared empty paragraph, never null.
    return index >= 0 && index < paragraphCount ? paragraphs[index] : &emptyParagraph;
}

// --- Paragraph store ---

void CTextWrapper::queueLayout(int32_t index) { layoutQueue.add(layoutQueueCount, index); }

// Five units of "[N/A]" prefix are cut off and mark the paragraph disabled; sourceText keeps the
// text as given, prefix included, and the length limit applies after the cut.
void CTextWrapper::storeText(CTextParagraph* paragraph, int32_t index, const CString& text) {
    paragraph->isDisabled = false;
    paragraph->text = text;
    paragraph->sourceText = text;
    if (text.startsWith("[N/A]")) {
        paragraph->isDisabled = true;
        paragraph->text = CString(text, 5, -1);
    }
    if (maxParagraphLength > 0 && paragraph->text.length > maxParagraphLength)
        paragraph->text = CString(paragraph->text, 0, maxParagraphLength);
    // Queued without a duplicate check; update lays a queued paragraph out once for each entry.
    queueLayout(index);
}

int32_t CTextWrapper::addParagraph(const CString& text) {
    auto* paragraph = new CTextParagraph();
    const int32_t index = paragraphCount;
    // Appended at the end, so the new index is the old count.
    paragraphs.add(paragraphCount, paragraph);
    storeText(paragraph, index, text);
    return index;
}

// Rewrites each later line's paragraph index; the line map is cleared because its positions are
// stale, and positionsDirty has the next update rebuild it.
void CTextWrapper::renumberFrom(int32_t index) {
    for (int32_t i = index; i < paragraphCount; ++i) {
        CTextParagraph* paragraph = paragraphs[i];
        for (int32_t j = 0; j < paragraph->lineCount; ++j) paragraph->lines[j]->paragraphIndex = i;
    }
    lineMap.clear();
    positionsDirty = true;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text) {
    if (index < 0) index = 0;
    if (index > paragraphCount) index = paragraphCount;
    // Room for one more slot, then the slots from index on move up by one.
    paragraphs.growToHold(paragraphCount + 1);
    for (int32_t i = paragraphCount; i > index; --i) paragraphs[i] = paragraphs[i - 1];
    auto* paragraph = new CTextParagraph();
    paragraphs[index] = paragraph;
    ++paragraphCount;
    storeText(paragraph, index, text);
    // Renumbering starts after the new paragraph, which has no lines until it is laid out.
    renumberFrom(index + 1);
}

void CTextWrapper::removeParagraph(int32_t index) {
    if (index < 0 || index >= paragraphCount) return;
    // The paragraph is freed and the later ones move down to fill its slot.
    delete paragraphs[index];
    for (int32_t i = index; i + 1 < paragraphCount; ++i) paragraphs[i] = paragraphs[i + 1];
    --paragraphCount;
    renumberFrom(index);
}

// The queue is emptied with the paragraphs; metricsDirty makes the next update recompute metrics
// and lay out everything, adding an empty paragraph unless none are allowed.
void CTextWrapper::clear() {
    for (int32_t i = 0; i < paragraphCount; ++i) delete paragraphs[i];
    paragraphCount = 0;
    layoutQueueCount = 0;
    lineMap.clear();
    positionsDirty = true;
    metricsDirty = true;
}

bool CTextWrapper::setParagraphText(int32_t index, const CString& text) {
    if (index < 0 || index >= paragraphCount) return false;
    CTextParagraph* paragraph = paragraphs[index];
    // Unchanged text returns false and queues nothing; the comparison is with the stored text
    // after any prefix cut.
    if (text.compare(paragraph->text) == 0) return false;
    storeText(paragraph, index, text);
    return true;
}

// --- Geometry and options ---

void CTextWrapper::setWidth(double width) {
    // Width, wrapping, alignment and vertical alignment set metricsDirty, so every paragraph is
    // laid out again; line height and spacing set only positionsDirty.
    if (textNearlyEqual(width, areaWidth)) return;
    areaWidth = width;
    metricsDirty = true;
}

void CTextWrapper::setWrapped(bool wrapped) {
    if (wrapped == isWrapped) return;
    isWrapped = wrapped;
    metricsDirty = true;
}

void CTextWrapper::setTextAlignment(int32_t alignment) {
    if (alignment == textAlignment) return;
    textAlignment = alignment;
    metricsDirty = true;
}

void CTextWrapper::setAlignedTop(bool alignedTop) {
    if (alignedTop == isAlignedTop) return;
    isAlignedTop = alignedTop;
    metricsDirty = true;
}

void CTextWrapper::setAvailableHeight(double height) {
    if (textNearlyEqual(height, availableHeight)) return;
    availableHeight = height;
    // The height is only used to centre text that is not top-aligned.
    if (!isAlignedTop) metricsDirty = true;
}

void CTextWrapper::setLineHeightModifier(double modifier) {
    if (textNearlyEqual(modifier, lineHeightModifier)) return;
    lineHeightModifier = modifier;
    positionsDirty = true;
}

void CTextWrapper::setParagraphSpacing(double spacing) {
    if (textNearlyEqual(spacing, paragraphSpacing)) return;
    paragraphSpacing = spacing;
    positionsDirty = true;
}

CErrorTrace* CTextWrapper::setFontObject(CFontObject* fontObject) {
    // Returns an error trace, or null on success.
    if (fontObject == nullptr)
        return QEL_FAIL(CString("@qelstr_CTextWrapper_setFontObject_NoFontObject Font object is empty."));
    CFont* styleFonts[5];
    for (int32_t i = 0; i < 5; ++i) {
        // Each style the object lacks falls back to its regular font.
        styleFonts[i] = fontObject->getFont(i);
        if (styleFonts[i] == nullptr) styleFonts[i] = fontObject->getFont(CFontObject::kRegular);
    }
    setFonts(styleFonts);
    return nullptr;
}

void CTextWrapper::setFonts(CFont* const styleFonts[5]) {
    for (int32_t i = 0; i < 5; ++i) {
        // Compared as pointers; only a real change sets metricsDirty.
        if (styleFonts[i] != fonts[i]) {
            fonts[i] = styleFonts[i];
            metricsDirty = true;
        }
    }
}

void CTextWrapper::setActiveParagraph(int32_t index) {
    if (index == activeParagraph) return;
    // Queues an index only when it is not queued yet.
    auto queueOnce = [this](int32_t i) {
        for (int32_t k = 0; k < layoutQueueCount; ++k)
            if (layoutQueue[k] == i) return;
        queueLayout(i);
    };
    // Both the old and the new active paragraph are laid out again: layoutLines puts
    // activeParagraphPrefix before the active paragraph's text only. An old index of -1 is ignored
    // by layoutParagraph.
    queueOnce(activeParagraph);
    activeParagraph = index;
    queueOnce(index);
    // The owner is asked to update its geometry.
    if (ownerView != nullptr) ownerView->requestTextGeometryUpdate();
}

// --- Results ---

void CTextWrapper::update() {
    while (paragraphCount == 0 && !allowNoParagraphs) addParagraph(CString());
    const double s = getScale();
    // Metrics are recomputed only when a regular font is set; otherwise only the queued paragraphs
    // are laid out, with the metrics already held.
    if (metricsDirty && fonts[CFontObject::kRegular] != nullptr) {
        const CFont* regular = fonts[CFontObject::kRegular];
        metricsDirty = false;
        ascent = regular->ascent * s * kAscentFactor;
        descent = regular->descent * s;
        fontHeight = regular->height * s;
        positionsDirty = true;  // the height of an empty text follows the metrics even with no line
        // Every paragraph is laid out, which covers anything queued.
        for (int32_t i = 0; i < paragraphCount; ++i) layoutParagraph(i);
    } else {
        for (int32_t k = 0; k < layoutQueueCount; ++k) layoutParagraph(layoutQueue[k]);
    }
    // The queue is emptied on both paths.
    layoutQueueCount = 0;
    if (positionsDirty) {
        positionsDirty = false;
        // Positions are recomputed at most once per update, after all layout.
        positionPass();
    }
}

// The getters call update first, so they always report current layout.
void CTextWrapper::getTextSize(double& width, double& height) {
    update();
    width = textWidth;
    height = textHeight;
}

double CTextWrapper::getTextExtent() {
    update();
    return textExtent;
}

double CTextWrapper::getNaturalExtent() {
    update();
    // Unwrapped text is already at its natural extent.
    if (!isWrapped) return textExtent;
    // Laid out again unwrapped, aside: only a box that grows to its text up to a limit asks for this, so
    // the other wrapped texts do not lay out every paragraph twice.
    double extent = 0.0;
    for (int32_t i = 0; i < paragraphCount; ++i) {
        // A local probe paragraph takes the text, so the real paragraphs and their lines stay
        // untouched; passing i keeps the active paragraph's prefix.
        CTextParagraph probe;
        probe.text = paragraphs[i]->text;
        layoutLines(&probe, i, false);
        for (int32_t j = 0; j < probe.lineCount; ++j) extent = std::max(extent, textExtentOf(probe.lines[j]));
    }
    return extent;
}

void CTextWrapper::layoutParagraph(int32_t index) {
    if (index < 0 || index >= paragraphCount) return;
    CTextParagraph* paragraph = paragraphs[index];
    // Lines and image colour names are cleared first, because layoutLines appends to both.
    paragraph->clearLines();
    paragraph->imageColourNames.setCount(0);
    positionsDirty = true;
    layoutLines(paragraph, index, isWrapped);
}

double CTextWrapper::textExtentOf(const CTextLine* line) const {
    // The extent adds ink out past the left inset to the width, or to ink out past the right
    // inset: inkLeft -3 with insetLeft 1 adds 2, and width 100 with inkRight 104 and insetRight 2
    // gives 102, so the extent is 104.
    return std::max(0.0, -line->inkLeft - insetLeft) + std::max(line->width, line->inkRight - insetRight);
}

void CTextWrapper::layoutLines(CTextParagraph* paragraph, int32_t index, bool wrap) {
    const double s = getScale();
    const double available = areaWidth - insetLeft - insetRight;
    // When wrapping into less than one unit of room, the paragraph gets no lines at all.
    if (wrap && available < 1.0) return;

    CString work = paragraph->text;
    // Masking replaces every unit, markup included, with '*'.
    if (isPassword) {
        CString masked;
        for (int32_t i = 0; i < work.length; ++i) masked.appendChar('*');
        work = masked;
    }
    // The prefix is added after masking, so it stays readable.
    if (index == activeParagraph) {
        CString joined = activeParagraphPrefix;
        joined.append(work);
        work = joined;
    }

    auto alignedX = [&](double lineWidth) {
        switch (textAlignment) {
            // Alignment 0 centres, 2 right-aligns 2 scaled pixels inside the right inset, and any
            // other value starts at the left inset.
            case 0: return (areaWidth - lineWidth) * 0.5;
            case 2: return areaWidth - lineWidth - 2.0 * s - insetRight;
            default: return insetLeft;
        }
    };
    // The ink of the line's glyphs from its pen start; after a wrap only the glyphs kept count.
    auto measureInk = [&](CTextLine* target) {
        // The ink starts as the span 0 to width, and glyphs can only widen it.
        double pen = 0.0, left = 0.0, right = target->width;
        for (int32_t k = 0; k < target->glyphCount; ++k) {
            double a = 0.0, b = 0.0;
            if (glyphInk(target->glyphs[k], s, a, b)) {
                left = std::min(left, pen + a);
                right = std::max(right, pen + b);
            }
            pen += target->glyphs[k].advance;
        }
        target->inkLeft = left;
        target->inkRight = right;
    };

    // Empty text gets one line without glyphs that is one font line tall; centred text places it
    // at the middle.
    if (work.length == 0) {
        auto* line = new CTextLine();
        line->naturalHeight = ascent + descent;
        line->paragraphIndex = index;
        line->x = textAlignment == 0 ? areaWidth * 0.5 : alignedX(0.0);
        paragraph->addLine(line);
        return;
    }

    // Half the modifier, rounded, moves each glyph down, while positionPass adds twice that to
    // each line's height: modifier 5 at scale 1 gives a shift of 3 and 6 more height.
    const double modifierShift = roundHalfAwayReal(lineHeightModifier * 0.5 * s);
    const int32_t length = work.length;
    bool bold = false, italic = false, c1 = false, c2 = false, superscript = false, rule = false;
    int32_t spaceCount = 0;
    double pen = 0.0, lastRight = 0.0;
    double lineInkLeft = 0.0, lineInkRight = 0.0;  // the ink of the glyphs placed on the open line
    // A separator paragraph starts at height 0, so only its images give it height.
    double height = work == kSeparatorText ? 0.0 : ascent + descent;
    double baselineOffset = 0.0;
    int32_t lineStart = 0;
    bool previousWasGlyph = false;
    CLastSpace lastSpace;
    auto* line = new CTextLine();
    // A space inside a quoted path is part of a name ("Audio Plug-Ins"): the line never breaks there.
    std::vector<uint8_t> inPath;
    if (wrap) {
        for (const CQuotedPath& path : findQuotedPaths(work)) {
            if (inPath.empty()) inPath.assign(size_t(length), 0);
            std::fill(inPath.begin() + path.start, inPath.begin() + path.end, uint8_t(1));
        }
    }
    auto breaksAt = [&](int32_t textIndex) {
        // Breaks happen only at spaces outside quoted paths.
        return work.unitAt(textIndex) == U' ' && (inPath.empty() || inPath[size_t(textIndex)] == 0);
    };

    auto closeLine = [&](bool byWrap, int32_t nextStart) {
        line->naturalHeight = height;
        line->firstCharIndex = lineStart;
        line->paragraphIndex = index;
        line->baselineOffset = baselineOffset;
        // The line is as wide as the pen or the last glyph's right edge.
        line->width = pen > lastRight ? pen : lastRight;
        // The pixel a wrap at a space keeps after the last glyph never widens the line past the room.
        if (byWrap && line->width > available) {
            double kept = 0.0;
            for (int32_t k = 0; k < line->glyphCount; ++k) kept += line->glyphs[k].advance;
            line->width = std::max(available, kept);
        }
        measureInk(line);
        if (!rule) {
            line->x = alignedX(line->width);
            // Justification applies only to lines closed by a wrap that have spaces: room 200,
            // width 180 and 4 spaces give a gap of 5. A paragraph's last line keeps its alignment.
            if (textAlignment == 3 && byWrap && spaceCount > 0)
                line->justifyGap = (available - line->width) / spaceCount;
            // A glyph standing out of its advance at either end stays inside the box when the box holds
            // the line's ink.
            if (line->inkRight - line->inkLeft <= areaWidth + 1e-6)
                line->x = std::clamp(line->x, -line->inkLeft, areaWidth - line->inkRight);
        }
        paragraph->addLine(line);
        // A fresh line is opened after each close; the line left open at the end is deleted after
        // the loop.
        line = new CTextLine();
        height = ascent + descent;
        baselineOffset = 0.0;
        rule = false;
        spaceCount = 0;
        pen = lastRight = 0.0;
        lineInkLeft = lineInkRight = 0.0;
        previousWasGlyph = false;
        lineStart = nextStart;
    };

    int32_t p = 0;
    // p equal to length acts as a line feed, so the last line is always closed.
    while (p <= length) {
        const char32_t c = p == length ? U'\n' : work.unitAt(p);
        int32_t next = p + 1;
        bool lineFeed = c == U'\n';
        CTextGlyph glyph;
        bool hasGlyph = false;
        double imageHeight = 0.0;

        if (c == U' ') {
            ++spaceCount;
            // After a glyph, the recorded pen is one pixel past it; a repeated space just
            // overwrites the record.
            if (breaksAt(p)) lastSpace = {p, previousWasGlyph ? pen + 1.0 : pen, height, baselineOffset};
        }
        bool isTag = false;
        // A '[' with no ']' after it, or an unknown tag, stays as literal text.
        if (c == U'[') {
            const int32_t close = work.find(CString("]"), p + 1);
            if (close > p) {
                const CString tag(work, p + 1, close - p - 1);
                isTag = true;
                if (tag == "B") bold = true;
                else if (tag == "/B") bold = false;
                else if (tag == "I") italic = true;
                else if (tag == "/I") italic = false;
                else if (tag == "C1") c1 = true;
                else if (tag == "/C1") c1 = false;
                else if (tag == "C2") c2 = true;
                else if (tag == "/C2") c2 = false;
                else if (tag == "SUP") superscript = true;
                else if (tag == "/SUP") superscript = false;
                else if (tag == "BR") lineFeed = true;
                else if (tag.startsWith("IMG=")) {
                    CStringArray parts, reference;
                    // The tag body is split at ':' into a reference and an optional colour name,
                    // and the reference at '#' into a set and an image name.
                    CString(tag, 4, -1).split(parts, ':', true, true);
                    CImage* image = nullptr;
                    if (parts.count() > 0) parts[0].split(reference, '#', true, true);
                    if (reference.count() > 0)
                        image = CImageSetObject::findImage(reference[0], reference.count() > 1 ? reference[1] : CString(),
                                                           true);
                    const CImageLayer* layer = image != nullptr ? image->getFirstLayer() : nullptr;
                    // A tag naming no known image is drawn as text.
                    if (image == nullptr) {
                        isTag = false;
                    } else {
                        glyph.image = image;
                        glyph.isCharacter = 0;
                        if (parts.count() > 1 && !parts[1].isEmpty()) {
                            glyph.imageColourIndex = paragraph->imageColourNames.count();
                            paragraph->imageColourNames.add(parts[1]);
                            glyph.useTextColour = 0;
                        }
                        if (layer != nullptr) imageHeight = (layer->offsetY + layer->height) * s * layer->invScale;
                        if (imageHeight > height) {
                            // A taller image moves the baseline so the font line is centred on it:
                            // font height 20, ascent 16 and image 30 give 10 + 15 - 16 = 9.
                            baselineOffset = fontHeight * 0.5 + imageHeight * 0.5 - ascent;
                            height = imageHeight;
                        }
                        // The image named "HR" in set "is.button" turns the line into a rule: no
                        // advance and no baseline shift.
                        if (reference[0] == "is.button" && reference.count() > 1 && reference[1] == "HR") {
                            baselineOffset = 0.0;
                            rule = true;
                        }
                        glyph.advance =
                            rule || layer == nullptr ? 0.0 : std::trunc((layer->offsetX + layer->width) * s * layer->invScale);
                        hasGlyph = true;
                    }
                }
                else isTag = false;
                // A recognised tag moves the scan past its ']'.
                if (isTag) next = close + 1;
            }
        }
        if (!isTag && !lineFeed) {
            // The font index follows the style: superscript first, then bold with or without
            // italic, italic, and plain.
            const int32_t style = superscript ? 4 : bold ? (italic ? 1 : 0) : (italic ? 2 : 3);
            const CFont* font = fonts[style];
            // Units below 32 get no glyph.
            if (c >= 32 && font != nullptr) glyph.image = font->getGlyph(static_cast<int32_t>(c));
            if (glyph.image != nullptr) {
                const CImageLayer* layer = glyph.image->getFirstLayer();
                double advance = layer != nullptr ? layer->advance * s * layer->invScale : 0.0;
                const bool beforeLineEnd = p + 1 >= length || work.unitAt(p + 1) == U'\n';
                // Advances are floored mid-line and rounded before a line end: 7.6 gives 7 inside
                // the line and 8 at its end.
                glyph.advance = beforeLineEnd ? roundHalfAwayReal(advance) : std::floor(advance);
                // Puts the glyph on the baseline from the rounded-up line height less the
                // rounded-up descent; superscript rises by half the font height.
                glyph.offsetY = std::ceil(ascent + descent) - std::ceil(descent) + (superscript ? fontHeight * -0.5 : 0.0);
                hasGlyph = true;
            }
        } else if (hasGlyph) {
            // An image is centred on the text line; a rule sits at 0.
            glyph.offsetY = rule ? 0.0 : (ascent + descent) * 0.5 - imageHeight * 0.5;
        }

        if (hasGlyph) {
            const double right = pen + glyph.advance;
            double inkA = 0.0, inkB = 0.0;
            // Spaces, rules and glyphs without ink count their advance as ink.
            if (!rule && c != U' ' && glyphInk(glyph, s, inkA, inkB)) {
                inkA += pen;
                inkB += pen;
            } else {
                inkA = pen;
                inkB = right;
            }
            // The line with this glyph must fit between the insets, its ink where the insets cannot hold it.
            const double need = std::max(0.0, -std::min(lineInkLeft, inkA) - insetLeft) +
                                std::max(right, std::max(lineInkRight, inkB) - insetRight);
            // A line holding no glyph yet never wraps, so a glyph wider than the room gets a line
            // of its own.
            if (wrap && need > available + 1e-6 && line->glyphCount > 0) {
                // The last break the line allows: at a space outside a quoted path (dropped), after a '/'
                // (a path's separator), else before this glyph, when a word is longer than the line.
                int32_t breakIndex = line->glyphCount;
                const bool atThisSpace = c == U' ' && breaksAt(p);
                bool atSpace = atThisSpace;
                if (!atSpace) {
                    // Scanning back, a space at k is tested before a '/' at k - 1, so the break
                    // nearest the line's end wins; at k equal to the glyph count only the '/' is
                    // tested.
                    for (int32_t k = line->glyphCount; k >= 1; --k) {
                        if (k < line->glyphCount && line->glyphs[k].isSpace && breaksAt(line->glyphs[k].textIndex)) {
                            breakIndex = k;
                            atSpace = true;
                            break;
                        }
                        const CTextGlyph& before = line->glyphs[k - 1];
                        if (before.isCharacter && work.unitAt(before.textIndex) == U'/') {
                            breakIndex = k;
                            break;
                        }
                    }
                }
                // The scan resumes after the dropped space, after the '/', or at this glyph (also when the
                // '/' is the line's last glyph).
                int32_t resume = p;
                // Where the scan resumes, per break kind.
                if (atThisSpace)
                    resume = p + 1;
                else if (atSpace)
                    resume = line->glyphs[breakIndex].textIndex + 1;
                else if (breakIndex < line->glyphCount)
                    resume = line->glyphs[breakIndex - 1].textIndex + 1;
                // Cutting the count drops the glyphs after the break; the scan reads their text
                // again from resume.
                line->glyphCount = breakIndex;
                // The spaces kept count for justification; the glyphs after the break (a path's spaces
                // among them) move to the next line.
                spaceCount = 0;
                for (int32_t k = 0; k < breakIndex; ++k) spaceCount += line->glyphs[k].isSpace;
                if (atSpace) {
                    // A space break restores the pen, height and baseline recorded at that space.
                    pen = lastSpace.pen;
                    height = lastSpace.height;
                    baselineOffset = lastSpace.baselineOffset;
                } else {
                    // Otherwise the pen is the sum of the kept advances.
                    pen = 0.0;
                    for (int32_t k = 0; k < breakIndex; ++k) pen += line->glyphs[k].advance;
                }
                // With lastRight at 0, closeLine takes the width from the pen.
                lastRight = 0.0;
                closeLine(true, resume);
                p = resume;
                continue;
            }
            lineInkLeft = std::min(lineInkLeft, inkA);
            lineInkRight = std::max(lineInkRight, inkB);
            // [C2] wins over [C1] when both are open.
            glyph.colourIndex = c2 ? 2 : c1 ? 1 : 0;
            glyph.isSpace = c == U' ' ? 1 : 0;
            glyph.isRule = rule ? 1 : 0;
            glyph.textIndex = p;
            // Every glyph moves down by the modifier's half; see modifierShift.
            glyph.offsetY += modifierShift;
            line->addGlyph(glyph);
            // The pen moves to the glyph's right edge.
            pen = lastRight = right;
            previousWasGlyph = true;
        } else if (lineFeed) {
            // A '\n' or [BR] closes the line, and the next one starts after it.
            closeLine(false, next);
        } else {
            previousWasGlyph = false;
        }
        p = next;
    }
    // The loop ends on the line feed at p equal to length, which always leaves one empty line
    // open.
    delete line;  // the line opened after the closing line feed at the end
}

void CTextWrapper::positionPass() {
    lineMap.clear();
    textWidth = 0.0;
    textExtent = 0.0;
    double y = 0.0;
    const double s = getScale();
    // The same rounded half as in layoutLines, doubled, so each line holds its glyph shift on both
    // sides.
    const double modifierHeight = 2.0 * roundHalfAwayReal(lineHeightModifier * 0.5 * s);
    CTextLine* previous = nullptr;
    bool anyLine = false;
    for (int32_t i = 0; i < paragraphCount; ++i) {
        CTextParagraph* paragraph = paragraphs[i];
        paragraph->y = y;
        paragraph->height = 0.0;
        // The paragraph's y is taken before its spacing is added, so spacing lies between its y
        // and its first line.
        if (i > 0) y += paragraphSpacing * s;
        for (int32_t j = 0; j < paragraph->lineCount; ++j) {
            CTextLine* line = paragraph->lines[j];
            // Lines are linked across paragraph boundaries into one list.
            line->prev = previous;
            if (previous != nullptr) previous->next = line;
            line->next = nullptr;
            previous = line;
            anyLine = true;
            const double m = modifierHeight + line->naturalHeight;
            // Heights round up and the line is centred in the extra fraction: natural 17.4 with no
            // modifier gives height 18 and y plus 0.3.
            line->height = std::ceil(m);
            line->y = y + (std::ceil(m) - m) * 0.5;
            line->mapY = y;
            // The map is keyed by the line's uncentred top, which mapY keeps.
            lineMap[y] = line;
            y += line->height;
            paragraph->height += line->height;
            if (line->width > textWidth) textWidth = line->width;
            textExtent = std::max(textExtent, textExtentOf(line));
        }
    }
    // Without any line the text is one font line tall.
    textHeight = anyLine ? y : ascent + descent;
    if (!isAlignedTop && paragraphCount > 0) {
        // Text that is not top-aligned is centred in the available height; the offset is negative
        // when the text is taller. Line map keys stay unshifted.
        const double offset = (availableHeight - textHeight) * 0.5;
        for (int32_t i = 0; i < paragraphCount; ++i) {
            CTextParagraph* paragraph = paragraphs[i];
            paragraph->y += offset;
            for (int32_t j = 0; j < paragraph->lineCount; ++j) paragraph->lines[j]->y += offset;
        }
    }
}

void CTextWrapper::dumpMetrics(CStringArray& out) {
    const CFont* regular = fonts[CFontObject::kRegular];
    if (regular == nullptr) return;
    const double s = getScale();
    auto line = [&out](const CString& head, const CString& value) {
        CString text(head);
        text.append(value);
        out.add(text);
    };
    // Reports the same metrics update derives; update runs afterwards, before the sizes and
    // positions are read.
    line("FontAscent ", formatCentis(regular->ascent * s * kAscentFactor));
    line("FontDescent ", formatCentis(regular->descent * s));
    line("FontHeight ", formatCentis(regular->height * s));
    CString modifier = formatCentis(2.0 * roundHalfAwayReal(lineHeightModifier * 0.5 * s));
    modifier.append(CString(" (original "));
    modifier.append(formatCentis(lineHeightModifier));
    modifier.append(CString(", winscale "));
    modifier.append(formatCentis(s));
    modifier.append(CString(")"));
    line("LineHeightModifier ", modifier);
    update();
    CString size = formatCentis(textWidth);
    size.append(CString(" x "));
    size.append(formatCentis(textHeight));
    line("TextSize ", size);
    line("AvailableHeight ", formatCentis(availableHeight));
    line("AlignOffsetY ", formatCentis(isAlignedTop ? 0.0 : (availableHeight - textHeight) * 0.5));
    for (int32_t i = 0; i < paragraphCount; ++i) {
        const CTextParagraph* paragraph = paragraphs[i];
        const CString prefix = CString("Paragraph[", CString(i));
        line(CString(prefix, "].StartY "), formatCentis(paragraph->y));
        for (int32_t j = 0; j < paragraph->lineCount; ++j) {
            const CTextLine* textLine = paragraph->lines[j];
            CString linePrefix(prefix, "].Line[");
            linePrefix.append(CString(j));
            line(CString(linePrefix, "].StartY "), formatCentis(textLine->y));
            line(CString(linePrefix, "].Height "), formatCentis(textLine->height));
            for (int32_t k = 0; k < textLine->glyphCount; ++k) {
                CString glyphPrefix(linePrefix, "].Char[");
                glyphPrefix.append(CString(k));
                line(CString(glyphPrefix, "].ShiftY "), formatCentis(textLine->glyphs[k].offsetY));
            }
        }
    }
}

}  // namespace qel
