// The level meter's images: how the strips share the meter's width, the grey lamp mask (border, separator
// line, shading ramp) and the strip images in which every lamp is the mask tinted with its zone colour.
// All per-lamp pixel work happens here, when lamp size, area or colours change, never per frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CErrorTraceMacros.h"
#include "Other/CImageLayer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLinearBitmap.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CControlNumbers.h"

namespace qel {

namespace {

// Mask greys: kThin fills lamps that are one pixel thin, kBorder fills other lamps and marks flat
// lamps, and kSeparator is the line between lamps.
constexpr uint32_t kThin = 0xFFF0F0F0u;
constexpr uint32_t kBorder = 0xFFA0A0A0u;
constexpr uint32_t kSeparator = 0xFF646464u;

// Lightens as acc falls. Example: acc 0 gives 255, and acc 0x7FFFFFFF gives 255-63 = 192; the
// value is clamped to 0..255.
uint32_t grey(int64_t acc) {
    const int64_t g = std::clamp<int64_t>(255 - (acc >> 25), 0, 255);
    return 0xFF000000u | uint32_t(g) | uint32_t(g) << 8 | uint32_t(g) << 16;
}

}  // namespace

// Returns the whole-pixel width of one strip and marks which strips get one extra pixel. On the
// first pass, halfLampMargin adds one strip width to w before dividing again. Example: w 10 with 3
// strips gives width 3, rounded shares 3, 4 and 3, widerFlags {0,1,0} and widerBefore {0,0,1,1}.
int32_t CLevelMeter::layoutChannels(bool secondPass, double w) {
    int32_t count = 1, width = 0;
    if (minimal) {
        width = int32_t(std::round(w));
        if (halfLampMargin && !secondPass) {
            w += width;
            width = int32_t(std::round(w));
        }
    } else {
        CLevelMeterListener* first = listeners.empty() ? nullptr : listeners[0];
        count = first == nullptr ? 0 : multibandDisplay ? first->bandCount() : first->channelCount();
        if (count >= 2) {
            width = int32_t(std::floor(w / count));
            if (halfLampMargin && !secondPass) {
                w += width;
                width = int32_t(std::floor(w / count));
            }
        } else {
            width = int32_t(std::round(w));
            if (halfLampMargin && !secondPass) {
                w += width;
                width = int32_t(std::round(w));
            }
        }
    }
    // With no listener the count is 0, so no strip is flagged and widerBefore is {0}.
    widerFlags.assign(size_t(std::max(count, 0)), 0);
    if (count >= 2) {
        const double e = std::floor(w) / count;
        for (int32_t i = 0; i < count; ++i)
            widerFlags[size_t(i)] = std::round((i + 1) * e) - std::round(i * e) != width ? 1 : 0;
    }
    widerBefore.assign(widerFlags.size() + 1, 0);
    for (size_t i = 0; i < widerFlags.size(); ++i) widerBefore[i + 1] = widerBefore[i] + widerFlags[i];
    return width;
}

// Fills the mask with the border grey, or the thin grey for one-pixel lamps. Flat lamps only mark
// their first and last pixels.
void CLevelMeter::renderLampMask(std::vector<uint32_t>& px, int32_t width, int32_t height, bool isVertical,
                                 bool isFlat, bool isInverted, bool isZeroBase) {
    px.assign(size_t(width) * size_t(height), (width == 1 || height == 1) ? kThin : kBorder);
    if (isFlat) {
        px.front() = kBorder;
        px.back() = kBorder;
        return;
    }
    if (isVertical) {
        // Vertical lamps place the separator on the top row when they have at least 3 rows and are
        // not inverted, and on the bottom row otherwise.
        const int32_t row = height >= 3 && !isInverted ? 0 : height - 1;
        std::fill_n(px.begin() + int64_t(row) * width, width, kSeparator);
        if (height < 2) return;
        // The ramp darkens for k rows and then lightens. It skips the border columns and is
        // bounds-checked. Example: height 10 gives k = ceil(7.92) = 8.
        const int32_t k = height >= 3 ? int32_t(std::ceil((height - 2) * 0.99)) : 2;
        const int64_t step = height >= 3 ? 0x7FFFFFFF / k : 0x3FFFFFFF;
        int64_t index = (height == 2 || (isInverted && !isZeroBase)) ? 1 : width + 1;
        int64_t acc = 0;
        int32_t counter = k;
        for (int32_t r = 0; r < height - 1; ++r) {
            for (int32_t i = 0; i < width - 2 && index + i < int64_t(px.size()); ++i) px[size_t(index + i)] = grey(acc);
            index += width;
            acc += counter > 0 ? step : -step;
            --counter;
        }
        return;
    }
    // Horizontal lamps place a separator column and shade the inner rows, column by column, with
    // the same rise and fall.
    const int32_t column = width >= 3 && isInverted ? 0 : width - 1;
    for (int32_t r = 0; r < height; ++r) px[size_t(r) * size_t(width) + size_t(column)] = kSeparator;
    if (width < 2 || height < 3) return;
    const int32_t k = width >= 3 ? int32_t(std::ceil((width - 2) * 0.99)) : 2;
    const int64_t step = width >= 3 ? 0x7FFFFFFF / k : 0x3FFFFFFF;
    const int32_t c0 = width >= 3 && isInverted && !isZeroBase ? 1 : 0;
    int64_t acc = 0;
    for (int32_t i = 0; i <= width - 2; ++i) {
        for (int32_t r = 1; r <= height - 2; ++r) px[size_t(r) * size_t(width) + size_t(c0 + i)] = grey(acc);
        acc += k - i >= 1 ? step : -step;
    }
}

// Builds the lamp mask from w across the strip and a along it; variant 1 is the mask for wider
// strips. When variant 0's size is unchanged, it returns early and nothing is rebuilt. lampWidth
// and lampHeight are stored before the wider mask and the strips are built, because
// buildStripImage reads them.
CErrorTrace* CLevelMeter::buildLampImage(int32_t w, int32_t a, int32_t variant) {
    const int32_t width = vertical ? w : a, height = vertical ? a : w;
    if (width <= 0 || height <= 0) return nullptr;
    if (variant == 0 && width == lampWidth && height == lampHeight) return nullptr;
    std::vector<uint32_t> px;
    renderLampMask(px, width, height, vertical, flat, inverted, zeroBase);
    CImageLayer*& layer = variant == 0 ? lampImage : wideLampImage;
    if (layer == nullptr) layer = new CImageLayer();
    layer->clear();
    const auto* raw = reinterpret_cast<const uint8_t*>(px.data());
    // Grey and alpha: the grey picks the shade of the colour the mask is drawn with.
    layer->setup(0, width, height, 0, 0, windowScale(), 0.0, 0, 0, 0, 2, 255, raw, 32);
    layer->setPixels(raw, 32);
    if (variant != 0) return nullptr;
    lampWidth = width;
    lampHeight = height;
    if (CErrorTrace* error = buildLampImage(w + 1, a, 1))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = buildStripImage(0)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    return nullptr;
}

// Builds one image for a whole strip, one lamp wide across it and the area's full length along it;
// variant 1 is one pixel wider. Without colours or size the layer is emptied.
CErrorTrace* CLevelMeter::buildStripImage(int32_t variant) {
    CImageLayer*& strip = variant == 0 ? stripImage : wideStripImage;
    if (strip == nullptr) strip = new CImageLayer();
    const int32_t width = vertical ? lampWidth + variant : int32_t(std::round(area != nullptr ? area->totalRect.width : 0));
    const int32_t height =
        vertical ? int32_t(std::round(area != nullptr ? area->totalRect.height : 0)) : lampHeight + variant;
    if (lampColors.empty() || width <= 0 || height <= 0) {
        strip->clear();
        strip->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CErrorTrace* error = bitmap.resize(width, height, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    std::memset(bitmap.pixels, 0, size_t(bitmap.stride) * size_t(height));

    const double s = windowScale();
    CImageLayer* mask = (variant == 0 ? lampImage : wideLampImage);
    CImageLayer* coded = mask != nullptr ? mask->getScaled(s) : nullptr;
    const int32_t n = lampCount;
    const int32_t colours = int32_t(lampColors.size());
    // zeroFraction*(n-1) is rounded to a 1/128 step first, then to a whole lamp.
    const int32_t zeroLamp = int32_t(std::round(std::round(zeroFraction * 128.0 * (n - 1)) / 128.0));
    const int32_t a = lampLength();
    const int32_t L = int32_t(std::round(areaLength()));
    for (int32_t i = 0; i < n && coded != nullptr; ++i) {
        // The lamp's position along the strip uses the same formula as stripOrigin, so clips line
        // up with lamps.
        const int32_t along = lowAtStart ? a * i : L - a * (i + 1);
        int32_t index = std::min(i, colours - 1);
        // Mirroring reflects lamps below zeroLamp around it. Example: with zeroLamp 5, lamps 3 and
        // 7 both use colour 6, and lamp 5 uses colour 4.
        if (mirroredZones) {
            const int32_t t = i > zeroLamp ? i : 2 * zeroLamp - i;
            index = t >= 1 ? std::min(t - 1, colours - 1) : 0;
        }
        const CLampColor& c = lampColors[size_t(std::max(index, 0))];
        lampColor.buildLinearTable(int(std::round(c.r * 255)), int(std::round(c.g * 255)), int(std::round(c.b * 255)));
        CRenderItem item;
        item.set(coded, &lampColor, true, 1.0);
        bitmap.drawRenderItem(item, vertical ? 0 : along, vertical ? along : 0, bitmap.bounds());
    }
    // Memory order R, G, B, A to the layer's B, G, R, A; the gaps between lamps stay transparent.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = bitmap.pixelAt(0, y);
        for (int32_t x = 0; x < width; ++x, p += 4) {
            std::swap(p[0], p[2]);
            // The bitmap was cleared to zero, so only the pixels a lamp drew become opaque.
            p[3] = (p[0] | p[1] | p[2]) != 0 ? 255 : 0;
        }
    }
    // Rows are copied into a tight buffer because the bitmap's stride can be larger than width*4.
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(raw.data() + size_t(y) * size_t(width) * 4, bitmap.pixelAt(0, y), size_t(width) * 4);
    strip->clear();
    strip->setup(0, width, height, 0, 0, s, 0.0, 0, 0, 0, 4, 255, raw.data(), 32);
    strip->setPixels(raw.data(), 32);
    if (variant != 0) return nullptr;
    if (CErrorTrace* error = buildStripImage(1)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    return nullptr;
}

// Maps a lamp's normalised position m to a blend value: 0 is zone 1, 0.5 is zone 2 and 1 is zone
// 3. The result eases as o*o*0.5+t. Example: R 0.9, Y 0.6 and m 0.3 give o 0.5 and a result of
// 0.125.
double CLevelMeter::zoneBlend(double m, double red, double yellow, bool isZeroBase) {
    const double R = red, Y = yellow;
    const bool distinct = !isSameControlValue(R, Y);
    double t = 0.0, o = 0.0;
    if (R > Y) {
        if (m < Y) {
            t = 0.0;
            o = isControlZero(Y) ? 0.0 : m / Y;
        } else if (distinct) {
            t = 0.5;
            o = m < R ? (m - Y) / (R - Y) : 1.0;
        } else {
            t = 0.0;
            o = m / Y;
        }
    } else if (!isZeroBase) {
        if (m < R || !distinct) {
            t = 0.5;
            o = 1.0;
        } else if (m < Y) {
            t = 0.5;
            o = 1.0 - (m - R) / (Y - R);
        } else {
            t = 0.0;
            // A yellow value of 1, within tolerance, gives o = 1, so the code never divides by 1-Y
            // at zero.
            o = std::fabs(Y - 1.0) <= (std::fabs(Y) + 1.0) * kControlEpsilon + kControlEpsilon ? 1.0 : 1.0 - (m - Y) / (1.0 - Y);
        }
    } else {
        if (m < R) {
            t = 0.5;
            o = isControlZero(R) ? 1.0 : 1.0 - m / R;
        } else if (!distinct) {
            t = 0.5;
            o = 1.0 - m / R;
        } else if (m < Y) {
            const double v = 1.0 - (m - R) / (Y - R);
            t = 0.0;
            o = (std::pow(v, 0.25) + std::sqrt(v)) / 2.0;
        } else {
            t = 0.0;
            o = 0.0;
        }
    }
    // Where the thresholds coincide up to rounding the ease can run past Zone3; such lamps stay at Zone3.
    return std::clamp(o * o * 0.5 + t, 0.0, 1.0);
}

// Reads each zone colour from colour entry 255 and uses white when it is missing. With one lamp or
// fewer, it stores only the zone 1 colour and returns without rebuilding the strips.
CErrorTrace* CLevelMeter::computeLampColors() {
    auto rgbOf = [this](int32_t slot) {
        CLampColor c{255.0, 255.0, 255.0};
        CColor* colour = colorTable != nullptr ? colorTable->getSlotColor(slot) : nullptr;
        if (const uint8_t* e = colour != nullptr ? colour->entry(255) : nullptr) c = {double(e[0]), double(e[1]), double(e[2])};
        return c;
    };
    const CLampColor c1 = rgbOf(kSlotZone1), c2 = rgbOf(kSlotZone2), c3 = rgbOf(kSlotZone3);
    lampColors.clear();
    const int32_t n = lampCount;
    if (n <= 1) {
        lampColors.push_back({c1.r / 255.0, c1.g / 255.0, c1.b / 255.0});
        return nullptr;
    }
    if (rangeValid) {
        redFraction = (zoneRed - minimum) / span;
        yellowFraction = (zoneYellow - minimum) / span;
        if (inverted) {
            redFraction = 1.0 - redFraction;
            yellowFraction = 1.0 - yellowFraction;
        }
    } else {
        redFraction = yellowFraction = -0.0001;
    }
    lampColors.reserve(size_t(n));
    // A blend value below 0.5 mixes zone 1 toward zone 2 at 2u; otherwise it mixes zone 2 toward
    // zone 3 at 2u-1. Example: u 0.75 lands halfway between zone 2 and zone 3. Colours are stored
    // in the range 0..1.
    for (int32_t i = 0; i < n; ++i) {
        const double u = zoneBlend(double(i) / (n - 1), redFraction, yellowFraction, zeroBase);
        const CLampColor& from = u >= 0.5 ? c2 : c1;
        const CLampColor& to = u >= 0.5 ? c3 : c2;
        const double f = u >= 0.5 ? 2.0 * u - 1.0 : 2.0 * u;
        lampColors.push_back({(from.r + f * (to.r - from.r)) / 255.0, (from.g + f * (to.g - from.g)) / 255.0,
                              (from.b + f * (to.b - from.b)) / 255.0});
    }
    if (CErrorTrace* error = buildStripImage(0)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

}  // namespace qel
