// The 32 placement attributes: each handler reads the value in one form (text, bool or double), checks
// its syntax and hands the result to the view's layout area or to the view. Absolute lengths from the
// scheme are multiplied by the window's total scale; the area divides by it again and ties the value to
// its scale variable, so it follows later scale changes.
#include "Core/CNumberText.h"
#include "Core/CStringArray.h"
#include "UI/CViewBasePlacement.h"

namespace qel {

namespace {

// A number in text; 0 when the text does not read as one.
double textNumber(const CString& text) {
    bool ok = false;
    const double v = text.isWide ? parseDoubleWide(text.wideText(), &ok) : parseDouble(text.narrowText(), &ok);
    return ok ? v : 0.0;
}

bool isPercent(const CString& text) { return text.length > 0 && text.unitAt(text.length - 1) == '%'; }
double percentValue(const CString& text) { return textNumber(CString(text, 0, text.length - 1)) * 0.01; }

double doubleOr(CAttrValue* value, double fallback) {
    if ((value->flags & CAttrValue::hasDouble) || value->convertToDouble()) return value->doubleValue;
    return fallback;
}

double unitClamp(double v) { return v > 1 ? 1.0 : (v > 0 ? v : 0.0); }

}  // namespace

// --- Alignment ---

CErrorTrace* CViewBasePlacement::applyAlignment(CAttrValue* value, bool vertical, bool isInline) {
    const CString& text = value->getString();
    int32_t a = 2;
    if (text == (vertical ? "top" : "left")) a = -1;
    else if (text == "center") a = 0;
    else if (text == (vertical ? "bottom" : "right")) a = 1;
    if (a == 2) {
        const char* message =
            isInline ? (vertical ? "@qelstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid "
                                   "inline-alignment-v '%1'."
                                 : "@qelstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid "
                                   "inline-alignment-h '%1'.")
                     : (vertical ? "@qelstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid "
                                   "alignment-v '%1'."
                                 : "@qelstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid "
                                   "alignment-h '%1'.");
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(), CString(message), text);
    }
    if (area == nullptr) return nullptr;
    if (isInline) vertical ? area->setInlineAlignmentV(a) : area->setInlineAlignmentH(a);
    else vertical ? area->setAlignmentV(a) : area->setAlignmentH(a);
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrAlignmentH(CAttrValue* value) { return applyAlignment(value, false, false); }
CErrorTrace* CViewBasePlacement::attrAlignmentV(CAttrValue* value) { return applyAlignment(value, true, false); }
CErrorTrace* CViewBasePlacement::attrInlineAlignmentH(CAttrValue* value) {
    return applyAlignment(value, false, true);
}
CErrorTrace* CViewBasePlacement::attrInlineAlignmentV(CAttrValue* value) {
    return applyAlignment(value, true, true);
}

// --- Compact sizes, limits ---

CErrorTrace* CViewBasePlacement::attrCompactWidth(CAttrValue* value) {
    const CString& text = value->getString();
    if (area != nullptr && !(text == "auto")) area->setCompactWidth(textNumber(text) * windowScale());
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrCompactHeight(CAttrValue* value) {
    const CString& text = value->getString();
    if (area != nullptr && !(text == "auto")) area->setCompactHeight(textNumber(text) * windowScale());
    return nullptr;
}

CErrorTrace* CViewBasePlacement::applyMinMax(CAttrValue* value, int axis, bool isMax) {
    if (area == nullptr) return nullptr;
    const CString& text = value->getString();
    const bool x = axis == 0;
    if (!isMax && text == "balanced") {
        x ? area->setMinWidthBalanced() : area->setMinHeightBalanced();
    } else if (!isMax && text == "compact") {
        x ? area->setMinWidthCompact() : area->setMinHeightCompact();
    } else if (isPercent(text)) {
        const double r = percentValue(text);
        if (isMax) x ? area->setMaxWidthRatio(r) : area->setMaxHeightRatio(r);
        else x ? area->setMinWidthRatio(r) : area->setMinHeightRatio(r);
    } else {
        const double l = textNumber(text) * windowScale();
        if (isMax) x ? area->setMaxWidth(l) : area->setMaxHeight(l);
        else x ? area->setMinWidth(l) : area->setMinHeight(l);
    }
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrMaxWidth(CAttrValue* value) { return applyMinMax(value, 0, true); }
CErrorTrace* CViewBasePlacement::attrMaxHeight(CAttrValue* value) { return applyMinMax(value, 1, true); }
CErrorTrace* CViewBasePlacement::attrMinWidth(CAttrValue* value) { return applyMinMax(value, 0, false); }
CErrorTrace* CViewBasePlacement::attrMinHeight(CAttrValue* value) { return applyMinMax(value, 1, false); }

// --- Opacities, flags ---

CErrorTrace* CViewBasePlacement::attrDrawOpacity(CAttrValue* value) {
    setDrawOpacity(unitClamp(doubleOr(value, 1.0)));
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrOpacity(CAttrValue* value) {
    const CString& text = value->getString();
    setOpacity(unitClamp(isPercent(text) ? percentValue(text) : doubleOr(value, 0.0)));
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrIsDisabled(CAttrValue* value) {
    return passErrorContext(setDisabled(value->getBool()), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBasePlacement::attrIsHidden(CAttrValue* value) {
    const bool hidden = value->getBool();
    if (area == nullptr || area->isVisible == !hidden) return nullptr;
    if (hidden && !isDynamic && rootView != nullptr) rootView->removeFromSectorMap(area->totalRect, this);
    area->setVisible(!hidden);
    if (getAttrBool("is-weak-hide")) return nullptr;
    return passErrorContext(updateLayoutAndHover(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBasePlacement::attrIsVisible(CAttrValue* value) {
    return passErrorContext(setAttrInt(CString("is-hidden"), value->getBool() ? 0 : 1, true), QEL_SOURCE_PATH,
                            __LINE__, getFullName());
}

CErrorTrace* CViewBasePlacement::attrIsInlineVertical(CAttrValue* value) {
    if (area != nullptr) area->setInlineVertical(value->getBool());
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrIsNewInlineRow(CAttrValue* value) {
    if (area != nullptr) area->setNewInlineRow(value->getBool());
    return nullptr;
}

// --- Scrolling ---

CErrorTrace* CViewBasePlacement::attrMinRatioX(CAttrValue* value) {
    if (area != nullptr) area->setMinRatioX(doubleOr(value, 0.0001));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrMinRatioY(CAttrValue* value) {
    if (area != nullptr) area->setMinRatioY(doubleOr(value, 0.0001));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrOffsetX(CAttrValue* value) {
    if (area != nullptr) area->setScrollX(doubleOr(value, 0.0));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrOffsetY(CAttrValue* value) {
    if (area != nullptr) area->setScrollY(doubleOr(value, 0.0));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrRatioX(CAttrValue* value) {
    if (area != nullptr) area->setRatioX(doubleOr(value, 1.0));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrRatioY(CAttrValue* value) {
    if (area != nullptr) area->setRatioY(doubleOr(value, 1.0));
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrScrollerWidth(CAttrValue* value) {
    if (area != nullptr) area->setScrollerWidth(doubleOr(value, 0.0) * windowScale());
    return nullptr;
}
CErrorTrace* CViewBasePlacement::attrScrollerHeight(CAttrValue* value) {
    if (area != nullptr) area->setScrollerHeight(doubleOr(value, 0.0) * windowScale());
    return nullptr;
}

// --- Borders ---

void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right,
                                     double& bottom, bool round, bool scale) {
    left = top = right = bottom = 0.0;
    CStringArray parts;
    text.split(parts, ' ', true, true);
    for (int32_t p = 0; p < parts.count(); ++p) {
        const CString& part = parts[p];
        bool adding = false;
        bool sides[4] = {false, false, false, false};  // left, top, right, bottom
        for (int i = 0; i < part.length; ++i) {
            const char32_t ch = part.unitAt(i);
            if (ch == '*') { adding = true; continue; }
            if (ch == 'L' || ch == 'l') { sides[0] = true; continue; }
            if (ch == 'T' || ch == 't') { sides[1] = true; continue; }
            if (ch == 'R' || ch == 'r') { sides[2] = true; continue; }
            if (ch == 'B' || ch == 'b') { sides[3] = true; continue; }
            const int start = ch == '+' ? i + 1 : i;
            for (int k = start; k < part.length; ++k) {
                const char32_t d = part.unitAt(k);
                if ((d >= '0' && d <= '9') || d == '-' || d == '.') continue;
                const CString narrowText = text.narrowed();
                const CString name = getFullName().narrowed();
                if (name.isEmpty()) writeLogLinef("Invalid border syntax: '%s' (2)", narrowText.narrowText());
                else writeLogLinef("Invalid border syntax: '%s' (2) // %s", narrowText.narrowText(), name.narrowText());
                return;
            }
            double v = textNumber(CString(part, start, -1));
            if (!sides[0] && !sides[1] && !sides[2] && !sides[3]) sides[0] = sides[1] = sides[2] = sides[3] = true;
            if (scale) v *= windowScale();
            if (round) v = layoutRound(v);
            double* targets[4] = {&left, &top, &right, &bottom};
            for (int s = 0; s < 4; ++s)
                if (sides[s]) *targets[s] = adding ? *targets[s] + v : v;
            break;
        }
    }
}

CErrorTrace* CViewBasePlacement::attrInnerBorder(CAttrValue* value) {
    double l, t, r, b;
    parseBorder(value->getString(), l, t, r, b, false, false);
    if (area == nullptr) return nullptr;
    area->setInnerBorderLeft(l);
    area->setInnerBorderTop(t);
    area->setInnerBorderRight(r);
    area->setInnerBorderBottom(b);
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrOuterBorder(CAttrValue* value) {
    double l, t, r, b;
    parseBorder(value->getString(), l, t, r, b, true, true);
    if (area == nullptr) return nullptr;
    area->setOuterBorderLeft(l);
    area->setOuterBorderTop(t);
    area->setOuterBorderRight(r);
    area->setOuterBorderBottom(b);
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrSpread(CAttrValue* value) {
    double l, t, r, b;
    parseBorder(value->getString(), l, t, r, b, false, true);
    if (area == nullptr) return nullptr;
    area->setSpreadLeft(l);
    area->setSpreadTop(t);
    area->setSpreadRight(r);
    area->setSpreadBottom(b);
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrOpaqueBorder(CAttrValue* value) {
    if (area == nullptr) return nullptr;
    const CString& text = value->getString();
    if (text.isEmpty()) {
        area->setOpaqueBorder(false, 0, 0, 0, 0);
        return nullptr;
    }
    double l, t, r, b;
    parseBorder(text, l, t, r, b, false, false);
    area->setOpaqueBorder(true, l, t, r, b);
    return nullptr;
}

// --- Placement ---

CErrorTrace* CViewBasePlacement::attrPlacement(CAttrValue* value) {
    if (parentView == nullptr || area == nullptr) return nullptr;
    static const char* const kWords[] = {"inline", "full", "top", "bottom", "left", "right", "overlay",
                                         "window-overlay", "match", "scroller-h", "scroller-v", "scroller-p"};
    const CString& text = value->getString();
    int32_t code = 0;
    for (int32_t i = 0; i < 12 && code == 0; ++i)
        if (text == kWords[i]) code = i + 1;
    if (code == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement "
                                       "'%1'."),
                               text);
    if (code == CViewArea::kPlaceMatch) {
        const CString& path = getAttrString("placement-match");
        auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (target == nullptr || target->area == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match "
                                           "'%1'."),
                                   path);
        area->setMatchTarget(target->area);
    }
    area->setPlacement(code);
    return nullptr;
}

// --- Width and height ---

CErrorTrace* CViewBasePlacement::applySize(CAttrValue* value, int axis) {
    if (area == nullptr || area->placement == CViewArea::kPlaceMatch) return nullptr;
    const bool x = axis == 0;
    const CString& text = value->getString();
    auto fail = [&](const char* widthMessage, const char* heightMessage) {
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString(x ? widthMessage : heightMessage), text);
    };
    auto badSyntax = [&] {
        return fail("@qelstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.",
                    "@qelstr_CViewBasePlacement_attrHeight_BadHeight Invalid height syntax '%1'.");
    };
    // Sizes taken from the content or the span make no sense inline: such a view docks at the start.
    auto leaveInline = [&]() -> CErrorTrace* {
        if (!(getAttrString("placement") == "inline")) return nullptr;
        return passErrorContext(setAttrString(CString("placement"), CString(x ? "top" : "left"), true),
                                QEL_SOURCE_PATH, __LINE__, getFullName());
    };
    if (text.isEmpty())
        return fail("@qelstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.",
                    "@qelstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
    const char32_t first = text.unitAt(0);
    if (first == 'f') {
        if (!(text == "full-simple")) return badSyntax();
        if (CErrorTrace* error = leaveInline()) return error;
        x ? area->setWidthFullSimple() : area->setHeightFullSimple();
        return nullptr;
    }
    if (first == 'c') {
        if (text == "compact") {
            x ? area->setWidthCompact() : area->setHeightCompact();
            return nullptr;
        }
        if (!(text.startsWith("compact ") && isPercent(text))) return badSyntax();
        if (CErrorTrace* error = leaveInline()) return error;
        CStringArray parts;
        text.split(parts, ' ', false, true);
        if (parts.count() != 2)
            return fail("@qelstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width syntax '%1'.",
                        "@qelstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height syntax '%1'.");
        const double r = percentValue(parts[1]);
        x ? area->setWidthCompactRatio(r) : area->setHeightCompactRatio(r);
        return nullptr;
    }
    if (first == 'b') {
        if (!(text == "balanced")) return badSyntax();
        x ? area->setWidthBalanced() : area->setHeightBalanced();
        return nullptr;
    }
    if (isPercent(text)) {
        const double r = percentValue(text);
        x ? area->setWidthRatio(r) : area->setHeightRatio(r);
        return nullptr;
    }
    const double l = textNumber(text) * windowScale();
    x ? area->setWidth(l) : area->setHeight(l);
    return nullptr;
}

CErrorTrace* CViewBasePlacement::attrWidth(CAttrValue* value) { return applySize(value, 0); }
CErrorTrace* CViewBasePlacement::attrHeight(CAttrValue* value) { return applySize(value, 1); }

}  // namespace qel
