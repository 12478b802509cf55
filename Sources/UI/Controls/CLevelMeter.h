// CLevelMeter ("ui:level-meter"): the drawn level meter. One strip of lamps per channel of its first listener
// (or per band of a multiband listener), coloured along the scale through three zone colours, with peak marks
// and threshold lines, drawn against the scale ruler ("ruler-scale"), whose scale maps decibels to pixels.
// Channels, listeners, combining and thresholds are the base's (CLevelMeterBase); the meter adds the lamp
// geometry, the lamp and strip images, the per-frame draw items, the density display and the forwarding of
// mouse gestures to a threshold knob.
//
// Lifecycle: init binds the three rulers and reads the attributes; initChilds binds "min-max" and reads the
// range; each area delivery marks the lamps dirty (and, with "is-update-ruler-scale", lays them out at once
// and writes the scale ruler's ends); the first prepared frame after that rebuilds lamps, channel rulers and
// colours (updateAll). Levels are drawn as the listener holds them when the frame is prepared: the meter keeps
// no hold or fall-off of its own.
//
// Per frame (preparePaint, UI thread) a handful of items per strip: spans of lamps at an intensity, each a
// clipped part of the pre-rendered strip image drawn at opacity 0.1 + 0.9 x intensity, a peak mark and a
// threshold line. paint (render workers) only blits the prepared items. A listener update repaints only
// the part of the meter where its items differ from those of the frame on the screen: a steady signal,
// silence included, costs no frame.
//
// Files: CLevelMeter.cpp (set-up, attributes, events, lamp layout, rulers), CLevelMeterImages.cpp (strip
// widths, lamp and strip images, lamp colours), CLevelMeterDraw.cpp (draw items and painting),
// CLevelMeterDensity.cpp (density histograms and the knob forwarding).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CRuler.h"

namespace qel {

class CImageLayer;
struct CRenderItem;

struct CLevelMeterDrawItem {
    double opacity = 0.0;
    double clipX = 0.0, clipY = 0.0, clipWidth = 0.0, clipHeight = 0.0;  // view coordinates
    int32_t x = 0, y = 0;                                                 // image position, window pixels
    CImageLayer* image = nullptr;  // strip image, lamp image, or none for a colour fill
    CColor* color = nullptr;
    CRenderItem* renderItem = nullptr;
    bool hasClip = false;
};

// The recent weight of every lamp of one strip in density mode.
struct CLevelMeterHistogram {
    std::vector<double> weights;
};

class CLevelMeter : public CLevelMeterBase {
public:
    struct CLampColor {
        double r = 1.0, g = 1.0, b = 1.0;  // 0..1
    };
    enum EColorSlot : int32_t { kSlotPeak = 0, kSlotPeakRed, kSlotThreshold, kSlotZone1, kSlotZone2, kSlotZone3 };

    CLevelMeter();
    ~CLevelMeter() override;

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CLevelMeter, attrIsDensityMode)
    QEL_ATTR_HANDLER(CLevelMeter, attrIsFlat)
    QEL_EVENT_HANDLER(CLevelMeter, onMinMaxUpdate)
    QEL_EVENT_PARAM_HANDLER(CLevelMeter, onShowRulerChannels)

    // Mouse gestures go to the threshold knob (CLevelMeterDensity.cpp).
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseXbuttonRelease(CEventParams* params) override;

    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    // CUIParamUpdateHandler and CLevelMeterListenerOwner.
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;
    [[nodiscard]] CErrorTrace* onListenerUpdate() override;
    void onBandUpdate(int32_t index, int32_t band, double time) override;
    void onChannelUpdate(int32_t index, int32_t channel, double time) override;

    // --- Layout (CLevelMeter.cpp) ---
    void updateRange();
    [[nodiscard]] CErrorTrace* updateLamps();
    [[nodiscard]] CErrorTrace* updateRulerChannels();
    [[nodiscard]] CErrorTrace* updateAll();

    // --- Images (CLevelMeterImages.cpp) ---
    int32_t layoutChannels(bool secondPass, double w);
    [[nodiscard]] CErrorTrace* buildLampImage(int32_t w, int32_t a, int32_t variant = 0);
    [[nodiscard]] CErrorTrace* buildStripImage(int32_t variant);
    [[nodiscard]] CErrorTrace* computeLampColors();
    // The grey mask of one lamp as buildLampImage renders it (width x height pixels, 0xAARRGGBB).
    static void renderLampMask(std::vector<uint32_t>& pixels, int32_t width, int32_t height, bool vertical,
                               bool flat, bool inverted, bool zeroBase);
    // Blend position u (0 Zone1, 0.5 Zone2, 1 Zone3) of a lamp at fraction m of the scale.
    static double zoneBlend(double m, double red, double yellow, bool zeroBase);

    // --- Frame (CLevelMeterDraw.cpp) ---
    // The part of the meter (view coordinates) that would now be drawn otherwise than in the frame prepared
    // last: the levels the listeners hold, run through the draw items, against the items of that frame.
    // Empty when nothing would change.
    CRect changedDrawing();
    void buildDrawItems();
    void addChannelBar(int32_t strip, bool active, int32_t source, double level);
    void addLevelBar(int32_t strip, double level);
    void lampRange(double a, double b, int32_t& first, double& firstWeight, int32_t& last, double& lastWeight);
    void addLampSpan(int32_t strip, int32_t from, int32_t to, double intensity);
    void stripOrigin(int32_t strip, int32_t lamp, bool addArea, int32_t& x, int32_t& y);
    void addPeakItem(int32_t strip, double peak);
    void addThresholdItem(int32_t strip);

    // --- Density (CLevelMeterDensity.cpp) ---
    void updateDensity(int32_t index, bool active, double level);
    void updateChannelTime(int32_t index, double time);
    void resetDensity();
    CLevelMeterHistogram& histogram(int32_t index);
    CObject* getTargetKnob();
    void movePointerToThreshold();

    // --- The record ---
    std::vector<double> elapsedTimes;
    std::vector<double> lastTimes;
    std::vector<double> previousLevels;
    std::vector<std::unique_ptr<CLevelMeterHistogram>> histograms;
    std::vector<CLevelMeterDrawItem> drawItems;
    std::vector<CLevelMeterDrawItem> nextDrawItems;  // changedDrawing's, kept for its storage
    bool isPreparedDrawn = false;                     // the last prepared frame drew the meter
    std::vector<int32_t> clipIndices;
    bool lowAtStart = false;
    bool densityMode = false;
    bool leftMoved = false;
    bool rightMoved = false;
    bool flat = false;
    bool halfLampMargin = false;
    bool minimal = false;
    bool rangeValid = false;
    bool mirroredZones = false;
    bool peakShown = false;
    bool updateRulerScale = false;
    bool vertical = false;
    int32_t zeroOffset = 0;
    CImageLayer* lampImage = nullptr;
    CImageLayer* wideLampImage = nullptr;
    std::vector<int32_t> widerFlags;
    std::vector<int32_t> widerBefore;  // per strip: how many strips before it are one pixel wider
    CImageLayer* stripImage = nullptr;
    CImageLayer* wideStripImage = nullptr;
    int32_t lampWidth = 0;
    int32_t lampHeight = 0;
    double colorStamp = 0.0;
    CTarget<CMinMax*> minMax;
    double minimum = 0.0;
    double span = -1.0;
    double zeroFraction = -0.0001;
    double redFraction = 0.0;
    double yellowFraction = 0.0;
    int32_t lampCount = 1;
    double peakTime = 1.0;
    int32_t partialLamp = 0;
    CTarget<CRuler*> channelRuler;
    CTarget<CRuler*> corrFreqsRuler;
    double rulerLabelSize = 0.0;
    CTarget<CRuler*> scaleRuler;
    CColor lampColor;
    CUIParam* peakTimeParam = nullptr;
    CUIParam* zoneRedParam = nullptr;
    CUIParam* zoneYellowParam = nullptr;
    std::vector<CLampColor> lampColors;
    double zoneRed = 0.0;
    double zoneYellow = 0.0;

private:
    [[nodiscard]] CErrorTrace* forward(CEventParams* params, int32_t kind);
    // Cross size of the strips and lamp length along the axis.
    int32_t crossSize() const { return vertical ? lampWidth : lampHeight; }
    int32_t lampLength() const { return vertical ? lampHeight : lampWidth; }
    int32_t stripOffset(int32_t strip) const;
    int32_t crossStart() const;
    int32_t axisStart() const;
    double areaLength() const;
    double areaCross() const;
    // The one-pixel-wider variant of an image for strip k.
    bool isWider(int32_t strip) const {
        return strip >= 0 && size_t(strip) < widerFlags.size() && widerFlags[size_t(strip)] != 0;
    }
};

}  // namespace qel
