// CColorPicker: dragging on the saturation/value field and the hue strip, the hex box, and the timed
// write-back into the edited colour.
#include <algorithm>
#include <cstdio>

#include "Core/CErrorTrace.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CPixelBlend.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CBandColor.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"

// Wraps a call that returns an error trace. A non-null trace is returned at once with this file's
// path, the line and the picker's full name added; a null result lets execution go on. The
// do/while(false) keeps it a single statement, so it can follow an unbraced if, as in
// onUpdateTimer.
#define QEL_PICKER_EDIT_PASS(expr)                                                           \
    do {                                                                                     \
        if (CErrorTrace* pickerError_ = (expr))                                              \
            return passErrorContext(pickerError_, QEL_SOURCE_PATH, __LINE__, getFullName()); \
    } while (false)

namespace qel {

namespace {
constexpr double kPickerSpan = 256.0;       // the field's and the strip's unscaled size
constexpr double kPickerMarkerHalf = 15.0;  // half the field marker
}  // namespace

// The window scale, or 1 when that scale is zero or negative. This keeps the divisions in
// setGradPosition and setHueFromPosition finite.
double CColorPicker::pointerScale() {
    const double scale = windowScale();
    return scale > 0.0 ? scale : 1.0;
}

// Used by onUpdateTimer. Each tick without a resolvable colour writes one "target null" line, with
// the picker's full name added when it has one.
CDynamicColor* CColorPicker::colorOrLog() {
    CDynamicColor* color = editedColor.resolve();
    if (color != nullptr) return color;
    const CString& name = getFullName();
    if (name.isEmpty())
        writeLogLine("target null", true);
    else
        writeLogLinef("%s // %s", "target null", name.narrowed().narrowText());
    return nullptr;
}

// A null marker, or one without an area, is skipped without error. With setLeft false only the top
// moves, which is how the hue strip's marker is placed. Layout is rerun on the marker's parent
// when it has one, otherwise on the marker itself.
CErrorTrace* CColorPicker::placeMarker(CView* marker, double left, double top, bool setLeft) {
    if (marker == nullptr || marker->area == nullptr) return nullptr;
    if (setLeft) marker->area->setOuterBorderLeft(left);
    marker->area->setOuterBorderTop(top);
    CView* holder = marker->parentView != nullptr ? marker->parentView : marker;
    QEL_PICKER_EDIT_PASS(holder->updateLayout());
    return nullptr;
}

// Window pixels become unscaled pixels, then a 0..1 fraction. Example: scale 2, x 256, y 128 gives
// nx 0.5 and ny 0.25, so S 0.5 and V 0.75. The marker then goes to left 0.5·256−15 = 113 and top
// 0.25·256−15 = 49. A pointer above the field gives V 1; one below it gives V 0.
CErrorTrace* CColorPicker::setGradPosition(double x, double y) {
    const double scale = pointerScale();
    const double nx = x / scale / kPickerSpan;
    const double ny = y / scale / kPickerSpan;
    gradPosX = std::clamp(nx, 0.0, 1.0);
    gradPosY = ny < 0.0 ? 1.0 : std::clamp(1.0 - ny, 0.0, 1.0);
    return placeMarker(gradSelector.resolve(), gradPosX * kPickerSpan - kPickerMarkerHalf,
                       (1.0 - gradPosY) * kPickerSpan - kPickerMarkerHalf, true);
}

// At scale 1, y 64 gives ny 0.25 and hue 0.75. pickedRgb receives the pure hue, and the fill
// behind the field gets a shade table from its channels rounded to 0..255. Only the strip marker's
// top moves, to −0.75·256 = −192.
CErrorTrace* CColorPicker::setHueFromPosition(double y) {
    const double ny = y / pointerScale() / kPickerSpan;
    const double hue = ny < 0.0 ? 1.0 : std::clamp(1.0 - ny, 0.0, 1.0);
    hueToRGB(pickedRgb, hue);
    if (CColorFill* fill = colorFill.resolve()) {
        fill->fillColor.buildShadeTable(int(roundHalfAway(pickedRgb[0] * 255.0)),
                                        int(roundHalfAway(pickedRgb[1] * 255.0)),
                                        int(roundHalfAway(pickedRgb[2] * 255.0)), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    return placeMarker(specSelector.resolve(), 0.0, -hue * kPickerSpan, false);
}

// Example: hue channel 0, S 0.5, V 1 gives whitened 0 + 1·0.5 = 0.5, and 127.5 rounds half away to
// 128. A channel of 1 stays 1 for any S. S 0 makes every channel 1 before V scales it.
int32_t CColorPicker::toneChannel(double hueChannel, double saturation, double value) {
    const double whitened = std::clamp(hueChannel + (1.0 - hueChannel) * (1.0 - saturation), 0.0, 1.0);
    return int32_t(roundHalfAway(whitened * value * 255.0));
}

// Example: "ff" gives 255 and "1a2B3c" gives 0x1a2b3c. Empty text, seven or more characters, a '#'
// or a space gives −1. Six digits are at most 0xffffff, so the int32 cannot overflow.
int32_t CColorPicker::parseToneText(const CString& text) {
    const CString narrow = text.narrowed();
    const int32_t length = int32_t(narrow.length);
    if (length < 1 || length > 6) return -1;
    int32_t tone = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = narrow.narrowText()[i];
        int32_t digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return -1;
        tone = tone * 16 + digit;
    }
    return tone;
}

// With no colour, a colour whose tone is not editable, or no box, nothing is written and
// isColorPending stays set. Each channel is 0..255, so "%02x" gives exactly two digits. Six digits
// plus the terminator fit the 8-byte buffer.
CErrorTrace* CColorPicker::writeToneReadout() {
    CDynamicColor* color = editedColor.resolve();
    if (color == nullptr || !color->isToneEditable) return nullptr;
    CView* readout = colorReadout.resolve();
    if (readout == nullptr) return nullptr;
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", toneChannel(pickedRgb[0], gradPosX, gradPosY),
                  toneChannel(pickedRgb[1], gradPosX, gradPosY), toneChannel(pickedRgb[2], gradPosX, gradPosY));
    QEL_PICKER_EDIT_PASS(readout->setAttrString(CString("title"), CString(text), true));
    isColorPending = false;
    return nullptr;
}

// Skipped while onUpdateTimer holds isSettingTone around writing the tone into the colour.
// Example: "336699" becomes rgb 0.2, 0.4, 0.6. The HSV result is turned back into window pixels,
// multiplied by the scale so that the setters' division by the scale cancels out. A hue h
// therefore goes in as y = (1−h)·256·scale, which setHueFromPosition maps back to h.
CErrorTrace* CColorPicker::readToneReadout() {
    if (isSettingTone) return nullptr;
    CView* readout = colorReadout.resolve();
    if (readout == nullptr) return nullptr;
    const int32_t tone = parseToneText(readout->getAttrString("title"));
    if (tone < 0) return nullptr;
    const double rgb[3] = {((tone >> 16) & 255) / 255.0, ((tone >> 8) & 255) / 255.0, (tone & 255) / 255.0};
    double hsv[3];
    rgbToHsv(rgb, hsv);
    const double scale = pointerScale();
    QEL_PICKER_EDIT_PASS(setHueFromPosition((1.0 - hsv[0]) * kPickerSpan * scale));
    QEL_PICKER_EDIT_PASS(setGradPosition(hsv[1] * kPickerSpan * scale, (1.0 - hsv[2]) * kPickerSpan * scale));
    return nullptr;
}

// Acts only when the colour, the box and tone editability are all present; otherwise the box keeps
// whatever was typed. A valid text goes straight into the colour's "tone" attribute.
CErrorTrace* CColorPicker::onColorReadoutChanged() {
    CDynamicColor* color = editedColor.resolve();
    CView* readout = colorReadout.resolve();
    if (color == nullptr || readout == nullptr || !color->isToneEditable) return nullptr;
    // Only a tone is taken: an emptied or mistyped box would otherwise turn the colour white; the box shows
    // the colour's tone again instead.
    if (parseToneText(readout->getAttrString("title")) < 0) {
        QEL_PICKER_EDIT_PASS(readout->setAttrString(CString("title"), color->getAttrString("tone"), true));
        return nullptr;
    }
    QEL_PICKER_EDIT_PASS(color->setAttrString(CString("tone"), readout->getAttrString("title"), true));
    return nullptr;
}

// Runs once per tick. First, a pending drag is turned into hex text. Then, while the tone is
// editable, the box's text is written into "tone" on every tick, not only after an edit. Each
// pending flag is cleared before its target is checked, so an edit that arrives while its
// parameter is missing or its kind is not editable is dropped, not retried.
CErrorTrace* CColorPicker::onUpdateTimer() {
    if (isColorPending) QEL_PICKER_EDIT_PASS(writeToneReadout());
    CDynamicColor* color = colorOrLog();
    if (color == nullptr) return nullptr;
    if (color->isToneEditable) {
        if (CView* readout = colorReadout.resolve()) {
            isSettingTone = true;
            // The error is held until isSettingTone is lowered, so a failing write cannot leave
            // the flag raised.
            CErrorTrace* error = color->setAttrString(CString("tone"), readout->getAttrString("title"), true);
            isSettingTone = false;
            QEL_PICKER_EDIT_PASS(error);
        }
    }
    double min = 0.0, max = 0.0;
    const bool hasRange = brightnessRange(color, min, max);
    if (isBrightnessPending) {
        isBrightnessPending = false;
        CUIParam* param = brightnessParam.resolve();
        if (color->isBrightnessEditable && !color->isSwitchEditable && param != nullptr) {
            // An empty range writes its minimum.
            const double v = param->getAttrDouble("shared-attribute-value");
            // Example: v 0.25 with min 10 and max 50 gives 0.25·40 + 10 = 20.
            const double brightness = hasRange ? v * (max - min) + min : min;
            QEL_PICKER_EDIT_PASS(color->setAttrInt(CString("brightness"), int32_t(roundHalfAway(brightness)), true));
        }
    }
    if (isContrastPending) {
        isContrastPending = false;
        CUIParam* param = contrastParam.resolve();
        if (color->isContrastEditable && param != nullptr)
            QEL_PICKER_EDIT_PASS(
                color->setAttrDouble(CString("contrast"), 1.0 - param->getAttrDouble("shared-attribute-value"), true));
    }
    if (isEnabledPending) {
        isEnabledPending = false;
        CButton* box = enabledCheckbox.resolve();
        // Brightness is driven by the check box only when the colour is switch-editable; the
        // slider path above requires the opposite. The check box picks the editable maximum when
        // active and the minimum otherwise.
        if (color->isBrightnessEditable && color->isSwitchEditable && box != nullptr) {
            const double value = box->isActive ? color->getAttrDouble("editable-brightness-max")
                                               : color->getAttrDouble("editable-brightness-min");
            QEL_PICKER_EDIT_PASS(color->setAttrDouble(CString("brightness"), value, true));
        }
    }
    if (isOpacityPending) {
        isOpacityPending = false;
        CUIParam* param = opacityParam.resolve();
        if (color->isOpacityEditable && param != nullptr)
            QEL_PICKER_EDIT_PASS(
                color->setAttrDouble(CString("opacity"), param->getAttrDouble("shared-attribute-value"), true));
    }
    return nullptr;
}

// --- Mouse ---

CErrorTrace* CColorPicker::onMousePress(CEventParams* params) {
    // The field is tested before the strip. A press on the field while the tone is not editable is
    // taken and ends there. A press on the strip in that state falls through to
    // CView::onMousePress. Each accepted press starts a drag and sets isColorPending, so the next
    // tick writes both the box and the colour.
    CDynamicColor* color = editedColor.resolve();
    const bool toneEditable = color != nullptr && color->isToneEditable;
    CPoint p;
    if (CPicture* grad = gradPicture.resolve(); grad != nullptr && grad->getMousePosition(p, false, true)) {
        if (!toneEditable) return nullptr;
        isDraggingGrad = true;
        QEL_PICKER_EDIT_PASS(setGradPosition(p.x, p.y));
        isColorPending = true;
        return nullptr;
    }
    if (CPicture* spec = specPicture.resolve();
        spec != nullptr && spec->getMousePosition(p, false, true) && toneEditable) {
        isDraggingSpec = true;
        QEL_PICKER_EDIT_PASS(setHueFromPosition(p.y));
        isColorPending = true;
        return nullptr;
    }
    return CView::onMousePress(params);
}

// While a drag is on, moves are not passed to CView. getMousePosition's result is ignored, so the
// pointer is followed outside the picture and the setters clamp it. Strip drags check tone
// editability on each move; field drags do not.
CErrorTrace* CColorPicker::onMouseMove(CEventParams* params) {
    CPoint p;
    if (isDraggingGrad) {
        if (CPicture* grad = gradPicture.resolve()) {
            grad->getMousePosition(p, false, true);
            QEL_PICKER_EDIT_PASS(setGradPosition(p.x, p.y));
            isColorPending = true;
        }
        return nullptr;
    }
    if (isDraggingSpec) {
        CDynamicColor* color = editedColor.resolve();
        CPicture* spec = specPicture.resolve();
        if (color != nullptr && color->isToneEditable && spec != nullptr) {
            spec->getMousePosition(p, false, true);
            QEL_PICKER_EDIT_PASS(setHueFromPosition(p.y));
            isColorPending = true;
        }
        return nullptr;
    }
    return CView::onMouseMove(params);
}

CErrorTrace* CColorPicker::onMouseRelease(CEventParams* params) {
    // Both drag flags are cleared on any release, wherever the pointer is.
    isDraggingGrad = isDraggingSpec = false;
    return CView::onMouseRelease(params);
}

}  // namespace qel
