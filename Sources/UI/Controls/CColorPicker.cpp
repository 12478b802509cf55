/*
 * Implements the colour editor panel. It binds its helper views, sliders, checkbox and timer
 * through attribute-named targets, and loads the palette colour chosen in a colour list into those
 * controls. Loading happens when the list's selection changes, when the palette reports an update
 * from a parameter, and once at the end of initChilds. The slider and checkbox listeners only
 * raise pending flags; they write nothing to the colour. loadSelectedColor reaches the colour
 * through editedColor, which it rebinds on every load to "ui.palette." plus the name taken from
 * the selected list entry.
 */
#include "UI/Controls/CColorPicker.h"

#include <algorithm>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "UI/CDynamicColor.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"

#define QEL_PICKER_PASS(expr)                                                                \
    do {                                                                                     \
        if (CErrorTrace* pickerError_ = (expr))                                              \
            return passErrorContext(pickerError_, QEL_SOURCE_PATH, __LINE__, getFullName()); \
    } while (false)

namespace qel {

// Every bound target is released explicitly, the timer and the edited colour first, before the
// members themselves are destroyed.
CColorPicker::~CColorPicker() {
    updateTimer.reset();
    editedColor.reset();
    specSelector.reset();
    specPicture.reset();
    opacityParam.reset();
    gradSelector.reset();
    gradPicture.reset();
    enabledCheckbox.reset();
    editGroupTone.reset();
    editGroupOpacity.reset();
    editGroupEnabled.reset();
    editGroupContrast.reset();
    editGroupBrightness.reset();
    contrastParam.reset();
    colorReadout.reset();
    colorListObject.reset();
    colorList.reset();
    colorFill.reset();
    brightnessParam.reset();
}

void CColorPicker::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventHandler(CString("brightness-update"), &onBrightnessUpdateThunk);
    meta->addEventHandler(CString("color-index-update"), &onColorIndexUpdateThunk);
    meta->addEventHandler(CString("color-readout-changed"), &onColorReadoutChangedThunk);
    meta->addEventHandler(CString("contrast-update"), &onContrastUpdateThunk);
    meta->addEventHandler(CString("enabled-update"), &onEnabledUpdateThunk);
    meta->addEventHandler(CString("opacity-update"), &onOpacityUpdateThunk);
    meta->addEventHandler(CString("palette-updated-from-param"), &onPaletteUpdatedFromParamThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

CErrorTrace* CColorPicker::init() {
    QEL_PICKER_PASS(CView::init());
    // Drag and tone-setting flags start off. Every pending flag starts raised; a load later clears
    // the colour, contrast and opacity flags but not the brightness and enabled flags.
    isSettingTone = isDraggingGrad = isDraggingSpec = false;
    isColorPending = isBrightnessPending = isContrastPending = isOpacityPending = isEnabledPending = true;
    return nullptr;
}

namespace {
template <class T>
void bindPickerTarget(CObject* owner, CTarget<T>& target, const char* attr) {
    target.bind(owner, gEmptyString, gEmptyString, nullptr, CString(attr));
    target.isRequired = true;
}
}  // namespace

CErrorTrace* CColorPicker::initChilds() {
    QEL_PICKER_PASS(CView::initChilds());
    bindPickerTarget(this, colorFill, "color-fill");
    bindPickerTarget(this, colorList, "color-list");
    bindPickerTarget(this, colorListObject, "color-list-object");
    bindPickerTarget(this, colorReadout, "color-readout");
    bindPickerTarget(this, gradPicture, "grad");
    bindPickerTarget(this, gradSelector, "grad-selector");
    bindPickerTarget(this, specPicture, "spec");
    bindPickerTarget(this, specSelector, "spec-selector");
    bindPickerTarget(this, updateTimer, "update-timer");
    bindPickerTarget(this, brightnessParam, "brightness-param");
    bindPickerTarget(this, contrastParam, "contrast-param");
    bindPickerTarget(this, enabledCheckbox, "enabled-checkbox");
    bindPickerTarget(this, opacityParam, "opacity-param");
    bindPickerTarget(this, editGroupBrightness, "edit-group-brightness");
    bindPickerTarget(this, editGroupContrast, "edit-group-contrast");
    bindPickerTarget(this, editGroupEnabled, "edit-group-enabled");
    bindPickerTarget(this, editGroupOpacity, "edit-group-opacity");
    bindPickerTarget(this, editGroupTone, "edit-group-tone");

    // Marker at the field's top left (S 0, V 1) and the strip at its top (red).
    QEL_PICKER_PASS(setGradPosition(0.0, 0.0));
    QEL_PICKER_PASS(setHueFromPosition(0.0));

    // Each listener turns a child's change event into one of this view's handlers. The brightness,
    // contrast, opacity and enabled events only raise flags.
    colorListObject.addListener(CString("selected-paragraph-changed"), CString("color-index-update"));
    brightnessParam.addListener(CString("value-changed"), CString("brightness-update"));
    colorReadout.addListener(CString("text-changed"), CString("color-readout-changed"));
    contrastParam.addListener(CString("value-changed"), CString("contrast-update"));
    enabledCheckbox.addListener(CString("state-changed"), CString("enabled-update"));
    opacityParam.addListener(CString("value-changed"), CString("opacity-update"));
    updateTimer.addListener(CString("tick"), CString("update-timer"));
    // The first load runs after every target is bound and listened to, filling the controls from
    // the entry already selected in the list.
    QEL_PICKER_PASS(onColorIndexUpdate());
    // Palette updates that come from a parameter reload the colour, so the controls follow edits
    // made outside the panel.
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"), CString("palette-updated-from-param"));
    return nullptr;
}

CErrorTrace* CColorPicker::onBrightnessUpdate() {
    // Only a flag is raised here, so a burst of changes leaves one raised flag and no writes.
    isBrightnessPending = true;
    return nullptr;
}
CErrorTrace* CColorPicker::onContrastUpdate() {
    isContrastPending = true;
    return nullptr;
}
CErrorTrace* CColorPicker::onEnabledUpdate() {
    isEnabledPending = true;
    return nullptr;
}
CErrorTrace* CColorPicker::onOpacityUpdate() {
    isOpacityPending = true;
    return nullptr;
}
CErrorTrace* CColorPicker::onColorIndexUpdate() { return QEL_PASS(loadSelectedColor()); }
CErrorTrace* CColorPicker::onPaletteUpdatedFromParam() { return QEL_PASS(loadSelectedColor()); }

// An empty or inverted range (max <= min) returns false, which the caller treats as having no
// slider position. min and max are written either way.
bool CColorPicker::brightnessRange(CDynamicColor* color, double& min, double& max) {
    min = color->editableBrightnessMin;
    max = color->editableBrightnessMax;
    return max > min;
}

CErrorTrace* CColorPicker::loadSelectedColor() {
    CView* listView = colorListObject.resolve();
    CValueList* list = colorList.resolve();
    if (listView == nullptr || list == nullptr) return nullptr;
    // The selection comes from the text wrapper once it has one; otherwise the attribute is used.
    auto* textView = dynamic_cast<CTextView*>(listView);
    // The list view may not have taken its starting selection yet: its attribute holds it meanwhile.
    const int32_t index = textView != nullptr && textView->wrapper != nullptr && textView->wrapper->selectedParagraph >= 0
                              ? textView->wrapper->selectedParagraph
                              : listView->getAttrInt("selected-paragraph");
    // An index outside the list reads as an empty item. That item fails the two-field check below
    // and leaves the controls as they are.
    const CString item = index >= 0 && index < list->values.count() ? list->values[index] : CString();
    CStringArray parts;
    // Each list value must split on ';' into exactly two fields, the second naming the palette
    // colour; any other field count loads nothing.
    item.split(parts, ';', false, true);
    if (parts.count() != 2) return nullptr;
    // Rebinding on each load makes editedColor follow the selected entry. A name with no palette
    // colour is logged and leaves the rest of the panel untouched.
    editedColor.bind(this, CString("ui.palette.", parts[1]), gEmptyString, nullptr, gEmptyString);
    CDynamicColor* color = editedColor.resolve();
    if (color == nullptr) {
        writeLogLinef("Colour editor: no colour '%s' in the palette", parts[1].narrowed().narrowText());
        return nullptr;
    }
    if (CView* readout = colorReadout.resolve())
        QEL_PICKER_PASS(readout->setAttrString(CString("title"), color->getAttrString("tone"), true));
    double min = 0.0, max = 0.0;
    const double brightness = color->getAttrDouble("brightness");
    if (CUIParam* param = brightnessParam.resolve()) {
        // An empty range has no position on the slider: the slider rests at its start.
        const double v =
            brightnessRange(color, min, max) ? std::clamp((brightness - min) / (max - min), 0.0, 1.0) : 0.0;
        QEL_PICKER_PASS(param->setAttrDouble(CString("shared-attribute-value"), v, true));
    }
    // Any brightness above zero counts as enabled. It is shown on the checkbox and mirrored as
    // "checked" on the checkbox's parent view.
    const bool enabled = brightness > 0.0;
    if (CButton* box = enabledCheckbox.resolve()) {
        QEL_PICKER_PASS(box->setAttrInt(CString("is-active"), enabled ? 1 : 0, true));
        if (box->parentView != nullptr)
            QEL_PICKER_PASS(box->parentView->setAttrInt(CString("checked"), enabled ? 1 : 0, true));
    }
    // The contrast slider runs inverted, so contrast 0.3 shows as 0.7.
    if (CUIParam* param = contrastParam.resolve())
        QEL_PICKER_PASS(
            param->setAttrDouble(CString("shared-attribute-value"), 1.0 - color->getAttrDouble("contrast"), true));
    if (CUIParam* param = opacityParam.resolve())
        QEL_PICKER_PASS(param->setAttrDouble(CString("shared-attribute-value"), color->getAttrDouble("opacity"), true));
    // A colour whose tone is not editable sets both pictures' opacity to 0 and hides both markers;
    // an editable tone sets opacity 1 and shows them.
    const int32_t tone = color->isToneEditable ? 1 : 0;
    for (CView* picture : {static_cast<CView*>(gradPicture.resolve()), static_cast<CView*>(specPicture.resolve())})
        if (picture != nullptr) QEL_PICKER_PASS(picture->setAttrInt(CString("opacity"), tone, true));
    for (CView* marker : {static_cast<CView*>(gradSelector.resolve()), static_cast<CView*>(specSelector.resolve())})
        if (marker != nullptr) QEL_PICKER_PASS(marker->setAttrInt(CString("is-hidden"), 1 - tone, true));
    // Each edit row's opacity follows its own editable flag. The Enable row uses the brightness
    // flag.
    const struct {
        CTarget<CView*>* row;
        bool shown;
    } rows[] = {
        {&editGroupTone, color->isToneEditable},          {&editGroupBrightness, color->isBrightnessEditable},
        {&editGroupContrast, color->isContrastEditable},  {&editGroupOpacity, color->isOpacityEditable},
        {&editGroupEnabled, color->isBrightnessEditable},
    };
    for (const auto& r : rows)
        if (CView* row = r.row->resolve()) QEL_PICKER_PASS(row->setAttrInt(CString("opacity"), r.shown ? 1 : 0, true));
    // The brightness row and the Enable row share one place in the panel.
    CView* brightnessRow = editGroupBrightness.resolve();
    CView* enabledRow = editGroupEnabled.resolve();
    const bool isSwitch = color->isSwitchEditable;
    // For a switch colour the brightness row is hidden and the Enable row shown; for any other
    // colour it is the reverse.
    if (brightnessRow != nullptr)
        QEL_PICKER_PASS(brightnessRow->setAttrInt(CString("is-hidden"), isSwitch ? 1 : 0, true));
    if (enabledRow != nullptr) QEL_PICKER_PASS(enabledRow->setAttrInt(CString("is-hidden"), isSwitch ? 0 : 1, true));
    QEL_PICKER_PASS(readToneReadout());
    // Contrast, opacity and colour count as settled by this load. Brightness and enabled keep
    // whatever pending state they had.
    isContrastPending = isOpacityPending = isColorPending = false;
    return nullptr;
}

}  // namespace qel
