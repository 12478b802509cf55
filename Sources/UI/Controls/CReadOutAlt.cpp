/*
 * Binds the alt value box to its UI parameter, turns attributes into state, lays the text out and
 * builds its draw items. init reads the attributes, may make the "ui-param" child, and adds the
 * box to its tab group's list; initChilds then applies the element and the compact sizes.
 * Parameter values reach the box through onUIParamChanged, which writes the "title" attribute that
 * attrTitle hands to setText. setText re-lays out through updateCompactSize, and layoutText fills
 * glyphX, the origin and the text clip, then places the caret and selection. preparePaint turns
 * glyphX into positioned glyph items, and paint draws them inside the text clip.
 */
#include "UI/Controls/CReadOutAlt.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"
#include "Core/CStringArray.h"
#include "Core/CTextReader.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderTile.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"

namespace qel {

namespace {

// Maps an alignment word to -1, 0 or 1. The far word ("right" or "bottom") gives 1 and "center"
// gives 0. Anything else, "left" and "top" included, gives -1.
int32_t valueBoxAlignment(const CString& text, const char* far) {
    if (text.compare(CString(far)) == 0) return 1;
    if (text.compare(CString("center")) == 0) return 0;
    return -1;
}

// To 1/128 pixel, then to a whole pixel (halves away from zero).
int32_t valueBoxPixel(double v) { return int32_t(roundHalfAwayReal(roundHalfAwayReal(v * 128.0) / 128.0)); }

// Compares each coordinate within a relative tolerance of about one double epsilon. Two empty
// rects compare equal, so an unchanged caret or selection causes no invalidation.
bool valueBoxSameRect(const CRect& a, const CRect& b) {
    auto same = [](double p, double q) { return std::fabs(p - q) <= (std::fabs(p) + std::fabs(q)) * 2.2204461e-16; };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height);
}

}  // namespace

// Each index from 0 to length yields one UTF-32 element, the unit as it stands.
std::u32string readoutAltToU32(const CString& text) {
    std::u32string out;
    for (int i = 0; i < text.length; ++i) out.push_back(text.unitAt(i));
    return out;
}

// Each element is appended through appendCodePoint.
CString readoutAltFromU32(const std::u32string& text) {
    CString out;
    for (char32_t c : text) appendCodePoint(out, c);
    return out;
}

// Drops the binding made in init.
CReadOutAlt::~CReadOutAlt() { globalSettings.reset(); }

void CReadOutAlt::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
    meta->addAttrHandler(CString("font-name"), &attrFontNameThunk);
    meta->addAttrHandler(CString("text-alignment"), &attrTextAlignmentThunk);
    meta->addAttrHandler(CString("text-alignment-v"), &attrTextAlignmentVThunk);
    meta->addAttrHandler(CString("text-color"), &attrTextColorThunk);
    meta->addAttrHandler(CString("title"), &attrTitleThunk);
    meta->addEventHandler(CString("copy"), &onCopyThunk);
    meta->addEventHandler(CString("cursor-timer"), &onCursorTimerThunk);
    meta->addEventHandler(CString("paste"), &onPasteThunk);
    meta->addEventParamHandler(CString("virtual-keyboard-press"), &onVirtualKeyboardPressThunk);
}

// The three clip rects made here are used by index in layoutText, updateCaret, updateSelectionRect
// and paint. They must exist before any layout runs.
CErrorTrace* CReadOutAlt::init() {
    if (CErrorTrace* error = CView::init()) return QEL_PASS_IN(error, this);
    // With element at -1, an "element" attribute of -1 makes setElement a no-op.
    element = -1;
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, this, gEmptyString);
    caretClip = addClipRect();
    selectionClip = addClipRect();
    textClip = addClipRect();
    acceptedChars.clear();
    const CString& accept = getAttrString("accept-chars");
    // Only units 1..0xDFFF enter the set. An empty set means filterAcceptedChars accepts every
    // character in that range.
    for (int i = 0; i < accept.length; ++i)
        if (accept.unitAt(i) >= 1 && accept.unitAt(i) <= 0xDFFF) acceptedChars.insert(int32_t(accept.unitAt(i)));
    isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    // A value of zero or less means no limit, because setText only cuts when maxLength > 0.
    maxLength = getAttrInt("max-paragraph-length");
    wordBreakChars = readoutAltToU32(getAttrString("word-break-chars"));

    const CString bridge = getAttrString("bridge");
    const CString sharedAttribute = getAttrString("shared-attribute");
    // The parameter child is made only when a bridge or shared attribute is named. Otherwise
    // uiParam stays null until some parameter registers itself.
    if (!bridge.isEmpty() || !sharedAttribute.isEmpty()) {
        CAttrMap attrs;
        attrs.getOrAdd(CString("bridge"))->value.setString(bridge);
        attrs.getOrAdd(CString("group-selector"))->value.setString(getAttrString("group-selector"));
        attrs.getOrAdd(CString("shared-attribute"))->value.setString(sharedAttribute);
        const CString& attrName = getAttrString("shared-attribute-name");
        if (!attrName.isEmpty()) {
            CString reference("{*/");
            reference.append(sharedAttribute);
            reference.append(CString(" "));
            reference.append(attrName);
            reference.append(CString("}"));
            attrs.getOrAdd(CString("shared-attribute-value"))->value.setString(reference);
        }
        CObject* param = nullptr;
        if (CErrorTrace* error = createChild(param, getAttrString("ui-param-tag"), CString("ui-param"), false, &attrs))
            return QEL_PASS_IN(error, this);
    }

    // Boxes of one tab group share a list under the root view, in the order they were made.
    CString group = getAttrString("tab-group");
    // Example: group "a.b#c" gives the list name "tab-group-value-list-a--b--c" and the path
    // ".tab-group-value-list-a--b--c".
    if (!group.isEmpty()) {
        group.replaceAll(".", "--");
        group.replaceAll("#", "--");
        CString name("tab-group-value-list-");
        name.append(group);
        tabGroupPath = CString(".");
        tabGroupPath.append(name);
        CView* top = rootView != nullptr ? rootView : this;
        auto* list = dynamic_cast<CValueList*>(top->findObject(tabGroupPath));
        // The first box of a group creates the list under the top view, and later boxes find it by
        // the same path.
        if (list == nullptr) {
            CObject* made = nullptr;
            if (CErrorTrace* error = top->createChild(made, getAttrString("value-list-manual-tag"), name, false))
                return QEL_PASS_IN(error, this);
            list = dynamic_cast<CValueList*>(made);
            if (list == nullptr)
                return QEL_FAIL(CString("@qelstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list"));
        }
        // The list is copied, extended and set back whole, so the members keep the order in which
        // the boxes ran init. detach removes the name again.
        CStringArray members = list->values;
        members.add(getFullName());
        if (CErrorTrace* error = list->setValues(members)) return QEL_PASS_IN(error, this);
    }
    return nullptr;
}

CErrorTrace* CReadOutAlt::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    // Runs after the children exist. setElement does nothing while uiParam is still null.
    if (CErrorTrace* error = setElement(getAttrInt("element"))) return QEL_PASS_IN(error, this);
    // Each side that is not "compact" is copied into "compact-width" or "compact-height" (e.g.
    // width "120" gives compact-width "120"). A compact side is filled in by updateCompactSize
    // instead.
    for (const char* side : {"width", "height"}) {
        const CString& value = getAttrString(side);
        if (value.compare(CString("compact")) == 0) continue;
        CString compact("compact-");
        compact.append(CString(side));
        if (CErrorTrace* error = setAttrString(compact, value, true)) return QEL_PASS_IN(error, this);
    }
    // Slot 0 of the color table holds the text color, both here and in attrTextColor and
    // preparePaint.
    if (colorTable != nullptr) colorTable->setSlotName(0, getAttrString("text-color"));
    return nullptr;
}

// Removes every list entry equal to this box's full name. detach returns no error, so a failure is
// logged and freed here.
void CReadOutAlt::detach() {
    if (!tabGroupPath.isEmpty()) {
        CView* top = rootView != nullptr ? rootView : this;
        if (auto* list = dynamic_cast<CValueList*>(top->findObject(tabGroupPath))) {
            CStringArray members;
            for (int32_t i = 0; i < list->values.count(); ++i)
                if (list->values[i].compare(getFullName()) != 0) members.add(list->values[i]);
            if (CErrorTrace* error = list->setValues(members)) {
                logErrorTrace(error);
                freeErrorTrace(error);
            }
        }
    }
    CView::detach();
}

// --- The parameter ---

CErrorTrace* CReadOutAlt::setElement(int32_t index) {
    // The box re-reads its text only when bound and the index actually changes. The 0, 0 range
    // passed on is ignored by onUIParamChanged.
    if (uiParam == nullptr || index == element) return nullptr;
    element = index;
    if (CErrorTrace* error = updateActivity()) return QEL_PASS_IN(error, this);
    return passErrorContext(onUIParamChanged(uiParam, 0, 0), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOutAlt::updateActivity() {
    // Disables the box only when it is bound and the parameter is inactive. An unbound box stays
    // enabled.
    return passErrorContext(setDisabled(uiParam != nullptr && !uiParam->isActive()), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CReadOutAlt::attrElement(CAttrValue* value) {
    return passErrorContext(setElement(readAttrInt(value)), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Only stores the pointer. The text appears on the next setElement or change notification.
CErrorTrace* CReadOutAlt::onUIParamRegistered(CUIParam* param) {
    uiParam = param;
    return nullptr;
}

// Errors are logged and freed, so activation callbacks always report success.
CErrorTrace* CReadOutAlt::onUIParamActivated(CUIParam* param) {
    if (param == uiParam)
        if (CErrorTrace* error = updateActivity()) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    return nullptr;
}

// Shares the activation path because updateActivity reads isActive itself.
CErrorTrace* CReadOutAlt::onUIParamDeactivated(CUIParam* param) { return onUIParamActivated(param); }

CString CReadOutAlt::valueText() {
    CString text;
    // Yields "" while unbound or while the element is negative.
    if (uiParam != nullptr && element >= 0) uiParam->getValueText(element, text, 0, -1, 0);
    return text;
}

CErrorTrace* CReadOutAlt::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    (void)param;
    (void)first;
    (void)count;
    CString text = valueText();
    // An empty value text falls back to the "default-value" attribute.
    if (text.isEmpty()) text = getAttrString("default-value");
    // The user is typing: the new value becomes what Escape returns to; the typed text stays.
    if (isFocused && editText != committedText) {
        committedText = filterAcceptedChars(readoutAltToU32(text));
        return nullptr;
    }
    if (isFocused) committedText = filterAcceptedChars(readoutAltToU32(text));
    return passErrorContext(setAttrString(CString("title"), text, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Attributes ---

CErrorTrace* CReadOutAlt::attrFontName(CAttrValue* value) {
    // An empty or unknown font name fails. The same font is a no-op, and a new font re-lays out
    // through updateCompactSize.
    const CString name = readAttrString(value);
    if (name.isEmpty())
        return QEL_FAIL(CString("@qelstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    auto* found = dynamic_cast<CFontObject*>(findObject(name));
    if (found == nullptr) return QEL_FAIL(CString("@qelstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found."), name);
    if (found == font) return nullptr;
    font = found;
    if (CErrorTrace* error = updateCompactSize()) return QEL_PASS_IN(error, this);
    invalidate();
    return nullptr;
}

CErrorTrace* CReadOutAlt::attrTextAlignment(CAttrValue* value) {
    // A change re-lays out so that originX follows the new alignment.
    const int32_t a = valueBoxAlignment(readAttrString(value), "right");
    if (a != alignH) {
        alignH = a;
        layoutText();
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CReadOutAlt::attrTextAlignmentV(CAttrValue* value) {
    const int32_t a = valueBoxAlignment(readAttrString(value), "bottom");
    if (a != alignV) {
        alignV = a;
        layoutText();
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CReadOutAlt::attrTextColor(CAttrValue* value) {
    // Renames the slot's color and repaints.
    if (colorTable != nullptr) colorTable->setSlotName(0, readAttrString(value));
    invalidate();
    return nullptr;
}

CErrorTrace* CReadOutAlt::attrTitle(CAttrValue* value) {
    return passErrorContext(setText(readoutAltToU32(readAttrString(value))), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Drops 0 and everything above 0xDFFF in every case. With a set of '0'..'9', "1a2" becomes "12".
std::u32string CReadOutAlt::filterAcceptedChars(const std::u32string& text) const {
    std::u32string out;
    for (char32_t c : text)
        if (c >= 1 && c <= 0xDFFF && (acceptedChars.empty() || acceptedChars.count(int32_t(c)) != 0)) out.push_back(c);
    return out;
}

CErrorTrace* CReadOutAlt::setText(const std::u32string& text) {
    // Example: with maxLength 3, "12345" filters to itself and is cut to "123".
    std::u32string next = filterAcceptedChars(text);
    if (maxLength > 0 && int32_t(next.size()) > maxLength) next.resize(size_t(maxLength));
    // An unchanged result returns before the title is touched, so writing the same text back
    // causes no relayout.
    if (next == editText) return nullptr;
    editText = next;
    if (CErrorTrace* error = setAttrString(CString("title"), readoutAltFromU32(editText), false))
        return QEL_PASS_IN(error, this);
    if (CErrorTrace* error = updateCompactSize()) return QEL_PASS_IN(error, this);
    invalidate();
    return nullptr;
}

std::string CReadOutAlt::editTextUtf8() const {
    std::string out;
    // Each code point of 128 or more becomes '?', so "é1" gives "?1".
    for (char32_t c : editText) out.push_back(c < 128 ? char(c) : '?');
    return out;
}

// --- Layout ---

double CReadOutAlt::scale() const { return area != nullptr ? area->scaleRecord->total : 1.0; }

// The regular face of the chosen font object, or null while no font is set.
CFont* CReadOutAlt::regularFont() const {
    if (font == nullptr) return nullptr;
    CFont* f = font->getFont(CFontObject::kRegular);
    return f;
}

// Tries the code's own image first. When that is missing and the font has at least 64 images,
// image 63 is returned flagged as a fallback, which preparePaint draws at half opacity.
CImageLayer* CReadOutAlt::glyphOf(const CFont* f, char32_t code, bool& fallback) const {
    fallback = false;
    if (f == nullptr) return nullptr;
    if (CImage* image = f->getImage(int32_t(code)))
        if (CImageLayer* layer = image->getFirstLayer()) return layer;
    if (f->imageCount >= 64)
        if (CImage* image = f->getImage(63))
            if (CImageLayer* layer = image->getFirstLayer()) {
                fallback = true;
                return layer;
            }
    return nullptr;
}

double CReadOutAlt::charX(int32_t i) const {
    if (glyphX.empty()) return originX;
    // Indexes are clamped to the stored boundaries, so a caret past the end maps to the last
    // boundary.
    return originX + glyphX[size_t(std::clamp<int32_t>(i, 0, int32_t(glyphX.size()) - 1))];
}

// glyphX holds one boundary per character plus the end, all relative to originX. A character
// without a glyph adds no width. Without a font, glyphX is {0} and both sizes are zero.
void CReadOutAlt::layoutText() {
    const CFont* f = regularFont();
    const double s = scale();
    glyphX.assign(1, 0.0);
    textWidth = textHeight = 0.0;
    double ascent = 0.0;
    if (f != nullptr) {
        ascent = f->ascent * s;
        textHeight = (f->ascent + f->descent) * s;
        double x = 0.0;
        glyphX.clear();
        for (size_t i = 0; i < editText.size(); ++i) {
            glyphX.push_back(x);
            bool fallback = false;
            if (CImageLayer* layer = glyphOf(f, editText[i], fallback)) {
                const double advance = layer->advance * s * layer->invScale;
                // Inner advances are floored and the last one is rounded. Advances of 7.6 at scale
                // 1 for three characters give 0, 7, 14, 22.
                x += i + 1 == editText.size() ? roundHalfAwayReal(advance) : std::floor(advance);
            }
        }
        glyphX.push_back(x);
        textWidth = x;
    }
    // Without an area only the glyph positions are known, and origin, clip, caret and selection
    // keep their old values.
    if (area == nullptr) return;
    const double l = area->value(CViewArea::innerLeft), t = area->value(CViewArea::innerTop);
    const double w = area->totalRect.width - l - area->value(CViewArea::innerRight);
    const double h = area->totalRect.height - t - area->value(CViewArea::innerBottom);
    int32_t ah = alignH;
    overflowEdge = 0.0;
    // Text wider than the inner width is forced to right alignment, and overflowEdge becomes the
    // inner left edge for scrolling, the selection and the ellipsis.
    if (f != nullptr && textWidth > w) {
        overflowEdge = l;
        ah = 1;
    }
    // Right alignment leaves 2*s for the caret. With l=4, w=100, textWidth=60 and s=1, right gives
    // 42, center 24 and left 4.
    originX = ah == 1 ? l + w - textWidth - 2.0 * s : (ah == 0 ? l + (w - textWidth) / 2.0 : l);
    textTop = alignV == 1 ? t + h - textHeight : (alignV == 0 ? t + (h - textHeight) / 2.0 : t);
    baseline = textTop + ascent;
    // Without a font the text clip is emptied, so paint draws no glyphs.
    if (f == nullptr) {
        originX = textTop = baseline = 0.0;
        setClipRect(textClip, CRect{});
    } else {
        setClipRect(textClip, CRect{l, t, w, h});
    }
    updateCaret(false);
    updateSelectionRect();
}

// Adjusts scrollOffset so the caret stays visible, then moves the caret rect. A negative caret
// resets the offset to 0 and leaves an empty rect.
void CReadOutAlt::updateCaret(bool force) {
    const double s = scale();
    double o = scrollOffset;
    CRect rect;
    if (caret < 0) {
        o = 0.0;
    } else {
        const double e = overflowEdge, w = 2.0 * s;
        const double xc = charX(caret), xn = charX(caret + 1), xl = charX(int32_t(editText.size()));
        // Without overflow there is no scrolling. The next steps pull a caret left of the edge
        // back into view and keep the text start from moving right of the edge.
        if (e == 0.0) o = 0.0;
        if (xc + o < e) o = e - xc;
        if (e != 0.0 && e < o + originX) o = e - originX;
        // Caps the offset at xl - xn + w, measured from the end of the text.
        if (xl + xc - xn + w < o + xc) o = xl + xc - xn + w - xc;
        // The caret is 2*s wide and starts one pixel left of its boundary. It is dropped when it
        // lies more than its width left of the edge.
        rect = CRect{xc + o - 1.0, textTop, w, textHeight};
        if (rect.x < e - w) rect = CRect{};
    }
    // A scroll change moves every glyph, so the whole view is repainted.
    if (o != scrollOffset) {
        scrollOffset = o;
        invalidate();
    }
    if (!valueBoxSameRect(rect, caretRect)) {
        invalidateRect(caretRect);
        caretRect = rect;
        setClipRect(caretClip, caretRect);
        invalidateRect(caretRect);
    } else if (force) {
        invalidateRect(caretRect);
    }
}

// Spans the boundaries between the selection ends, shifted by the scroll. The left end is held at
// overflowEdge, then clipped to the inner rect with rounded insets. A zero-width or zero-height
// result stays empty.
void CReadOutAlt::updateSelectionRect() {
    CRect rect;
    if (hasSelection() && area != nullptr) {
        const int32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
        const double x0 = std::max(overflowEdge, charX(lo) + scrollOffset), x1 = charX(hi) + scrollOffset;
        const double l = roundHalfAwayReal(area->value(CViewArea::innerLeft));
        const double t = roundHalfAwayReal(area->value(CViewArea::innerTop));
        const double r = area->totalRect.width - roundHalfAwayReal(area->value(CViewArea::innerRight));
        const double b = area->totalRect.height - roundHalfAwayReal(area->value(CViewArea::innerBottom));
        const double cx0 = std::max(x0, l), cx1 = std::min(x1, r);
        const double cy0 = std::max(textTop, t), cy1 = std::min(textTop + textHeight, b);
        if (cx1 - cx0 > 0.0 && cy1 - cy0 > 0.0 && x1 - x0 >= 1e-5 && textHeight >= 1e-5)
            rect = CRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
    }
    if (!valueBoxSameRect(rect, selectionRect)) {
        invalidateRect(selectionRect);
        selectionRect = rect;
        setClipRect(selectionClip, selectionRect);
        invalidateRect(selectionRect);
    }
}

// With boundaries 0, 7, 14, 22 and c=0, x=4 gives 0 (below 4.2) and x=5 gives 1 (below 11.2). Past
// the last glyph the text length is returned.
int32_t CReadOutAlt::hitTest(double x) const {
    const double c = originX + scrollOffset;
    if (x < c) return 0;
    for (size_t i = 0; i + 1 < glyphX.size(); ++i)
        if (x < c + glyphX[i] + 0.6 * (glyphX[i + 1] - glyphX[i])) return int32_t(i);
    return int32_t(editText.size());
}

// Sizes are stored unscaled, and the height is rounded up. With s=2, textWidth 44 and textHeight
// 25 this gives compact-width 22 and compact-height 13.
CErrorTrace* CReadOutAlt::updateCompactSize() {
    layoutText();
    const double s = scale();
    if (getAttrString("width").compare(CString("compact")) == 0)
        if (CErrorTrace* error = setAttrDouble(CString("compact-width"), textWidth / s, true))
            return QEL_PASS_IN(error, this);
    if (getAttrString("height").compare(CString("compact")) == 0)
        if (CErrorTrace* error = setAttrDouble(CString("compact-height"), std::ceil(textHeight / s), true))
            return QEL_PASS_IN(error, this);
    return nullptr;
}

CErrorTrace* CReadOutAlt::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS_IN(error, this);
    const double s = scale();
    // A new window scale changes the glyph sizes, so a compact-size update is queued unless one is
    // already queued.
    if (s != windowScaleSeen) {
        windowScaleSeen = s;
        if (area->engine != nullptr && (area->queuedLists & (1u << CLayoutExprEngine::kCompactList)) == 0)
            area->engine->queueCompactSizeUpdate(area);
    }
    layoutText();
    // Updating once with everything at -1 clears the old rects and resets the scroll. The restored
    // values are then clamped to the text length (-1 stays -1), so the scroll is worked out again
    // from zero.
    const int32_t c = caret, a = selectionStart, b = selectionEnd;
    caret = selectionStart = selectionEnd = -1;
    updateCaret(false);
    updateSelectionRect();
    const int32_t n = int32_t(editText.size());
    caret = std::min(c, n);
    selectionStart = std::min(a, n);
    selectionEnd = std::min(b, n);
    updateCaret(false);
    updateSelectionRect();
    return passErrorContext(openPendingKeyboard(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Drawing ---

bool CReadOutAlt::preparePaint() {
    // Focus or hover selects the "Hover" color state. The method always returns true.
    if (colorTable != nullptr) colorTable->selectState(isFocused || isHovered ? CString("Hover") : gEmptyString);
    glyphItems.clear();
    const CFont* f = regularFont();
    if (f == nullptr || area == nullptr || windowSharedData == nullptr) return true;
    const double s = scale();
    CColor* color = colorTable != nullptr ? colorTable->getSlotColor(0) : nullptr;
    double visibleStart = -1e300;
    double dot = 0.0;
    CImageLayer* dotLayer = nullptr;
    // An unfocused, overflowing box hides the glyphs left of overflowEdge plus three dot widths.
    // Three dots are then drawn before the first non-space glyph shown, but only when '.' has a
    // glyph of its own.
    const bool ellipsis = !isFocused && overflowEdge != 0.0;
    if (ellipsis) {
        bool fallback = false;
        dotLayer = glyphOf(f, U'.', fallback);
        if (dotLayer != nullptr && !fallback) {
            dot = std::floor(s * dotLayer->advance * dotLayer->invScale);
            visibleStart = overflowEdge + 3.0 * dot;
        } else {
            dotLayer = nullptr;
        }
    }
    double firstDrawn = -1.0;
    auto add = [&](CImageLayer* layer, double x, double opacity) {
        CGlyphItem item;
        // Positions are absolute, and valueBoxPixel rounds them to whole pixels.
        item.x = valueBoxPixel(area->totalRect.x + x);
        item.y = valueBoxPixel(area->totalRect.y + baseline);
        prepareImageLayer(item.item, layer, color, true, false, opacity);
        glyphItems.push_back(item);
    };
    for (size_t i = 0; i < editText.size(); ++i) {
        const double x = originX + scrollOffset + glyphX[i];
        // A focused box draws every glyph at its scrolled position and leaves the cut to the text
        // clip.
        if (!isFocused && x < visibleStart) continue;
        bool fallback = false;
        CImageLayer* layer = glyphOf(f, editText[i], fallback);
        if (layer == nullptr) continue;
        if (firstDrawn < 0.0 && editText[i] != U' ') firstDrawn = x;
        add(layer, x, fallback ? 0.5 : 1.0);
    }
    // With dot=4 and overflowEdge=4, visibleStart is 16. A first glyph at 17 gets dots at 13, 9
    // and 5.
    if (dotLayer != nullptr && firstDrawn >= 0.0)
        for (int k = 1; k <= 3; ++k) add(dotLayer, firstDrawn - k * dot, 1.0);
    return true;
}

void CReadOutAlt::paint(CRenderTile* tile) {
    CPixelRect clip;
    // Glyphs are drawn only inside the text clip intersected with the tile, at coordinates
    // relative to the tile.
    if (textClip >= 0 && size_t(textClip) < clipRects.size() && intersectClipWithTile(*clipRects[size_t(textClip)], *tile, clip))
        for (const CGlyphItem& g : glyphItems)
            tile->target->drawRenderItem(*g.item, g.x - tile->originX, g.y - tile->originY, clip);
    // The selection and the caret show only while focused. A selection wins over the caret, and
    // the caret also needs isCaretVisible.
    if (!isFocused) return;
    if (hasSelection() && selectionRect.width > 0.0) drawDebugArea(tile, selectionClip);
    else if (caret >= 0 && isCaretVisible && caretRect.width > 0.0) drawDebugArea(tile, caretClip);
}

}  // namespace qel
