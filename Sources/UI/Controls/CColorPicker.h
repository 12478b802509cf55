// CColorPicker ("ui:color-picker"): the editor of the UI palette's colours. It draws nothing itself: it
// reaches the controls of its template through named references (the list of colours, a saturation/value
// field and a hue strip with their markers, the hex box, three sliders' parameters, the Enable check box and
// the rows that hold them), loads the colour chosen in the list into them, and writes what the user edits
// back into the colour's attributes ("tone", "brightness", "contrast", "opacity"), at most once per kind and
// tick of its update timer; the palette then recolours every view that uses the colour.
//
// Geometry in unscaled pixels: the field is 256 × 256 (saturation left to right, value top to bottom), the
// strip 256 high (hue 1 at the top, 0 at the bottom, both red). Markers are placed by outer borders.
//
// Files: CColorPicker.cpp (references, loading a colour), CColorPickerEdit.cpp (mouse, hex box, write-back).
// Threads: UI thread.
#pragma once
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CUIParam;
class CValueList;

class CColorPicker : public CView {
public:
    ~CColorPicker() override;
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;

    QEL_EVENT_HANDLER(CColorPicker, onBrightnessUpdate)
    QEL_EVENT_HANDLER(CColorPicker, onColorReadoutChanged)
    QEL_EVENT_HANDLER(CColorPicker, onColorIndexUpdate)
    QEL_EVENT_HANDLER(CColorPicker, onContrastUpdate)
    QEL_EVENT_HANDLER(CColorPicker, onEnabledUpdate)
    QEL_EVENT_HANDLER(CColorPicker, onOpacityUpdate)
    QEL_EVENT_HANDLER(CColorPicker, onPaletteUpdatedFromParam)
    QEL_EVENT_HANDLER(CColorPicker, onUpdateTimer)

    // Loads the colour selected in the list into the controls; an item that names no colour loads nothing.
    [[nodiscard]] CErrorTrace* loadSelectedColor();
    // x, y in window pixels relative to the field: saturation and value, and the field marker.
    [[nodiscard]] CErrorTrace* setGradPosition(double x, double y);
    // y in window pixels relative to the strip: the hue, the fill behind the field and the strip marker.
    [[nodiscard]] CErrorTrace* setHueFromPosition(double y);
    // Saturation, value and hue into the hex box as six lower-case hex digits.
    [[nodiscard]] CErrorTrace* writeToneReadout();
    // The hex box into hue, saturation and value (and both markers).
    [[nodiscard]] CErrorTrace* readToneReadout();
    // The hex box's text as a tone 0..0xffffff; -1 unless it is one to six hex digits.
    static int32_t parseToneText(const CString& text);
    // One channel of the edited colour on the 0..255 scale: the hue channel whitened by 1 - S, times V.
    static int32_t toneChannel(double hueChannel, double saturation, double value);

    CTarget<CUIParam*> brightnessParam;
    CTarget<CColorFill*> colorFill;
    CTarget<CValueList*> colorList;
    CTarget<CView*> colorListObject;
    // The hex box: any view whose "title" holds the tone and that fires "text-changed".
    CTarget<CView*> colorReadout;
    CTarget<CUIParam*> contrastParam;
    CTarget<CView*> editGroupBrightness;
    CTarget<CView*> editGroupContrast;
    CTarget<CView*> editGroupEnabled;
    CTarget<CView*> editGroupOpacity;
    CTarget<CView*> editGroupTone;
    CTarget<CButton*> enabledCheckbox;
    CTarget<CPicture*> gradPicture;
    CTarget<CPicture*> gradSelector;
    double gradPosX = 0.0;  // saturation S
    double gradPosY = 0.0;  // value V
    bool isSettingTone = false;
    bool isDraggingGrad = false;
    bool isDraggingSpec = false;
    CTarget<CUIParam*> opacityParam;
    bool isBrightnessPending = false;
    bool isContrastPending = false;
    bool isEnabledPending = false;
    bool isOpacityPending = false;
    bool isColorPending = false;
    CTarget<CPicture*> specPicture;
    double pickedRgb[3] = {0.0, 0.0, 0.0};  // the pure hue
    CTarget<CPicture*> specSelector;
    CTarget<CDynamicColor*> editedColor;
    CTarget<CObject*> updateTimer;

private:
    // The current colour, or null after logging "target null".
    CDynamicColor* colorOrLog();
    // The brightness range of the colour; false when it is empty (max ≤ min).
    static bool brightnessRange(CDynamicColor* color, double& min, double& max);
    // Places a marker by its left and top outer borders (unscaled pixels).
    [[nodiscard]] CErrorTrace* placeMarker(CView* marker, double left, double top, bool setLeft);
    double pointerScale();
};

}  // namespace qel
