// Colour arithmetic of the colour editor and of colorized bands: RGB <-> HSV, luminance equalising, and the
// derivation of one band's drawing colour from a source colour (a hue of the hue circle) and an optional
// palette colour that lends its saturation, value and hue turn.
//
// A CBandColorEntry caches the inputs of its last derivation, so the callers may derive every band at every
// preparation: an unchanged call costs one comparison. Plain functions and per-entry state; whoever owns the
// entries (a graph, a control surface) calls them on its own thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Other/CColor.h"

namespace qel {

// RGB (0..1) to hue, saturation and value (0..1); grey gives hue and saturation 0.
void rgbToHsv(const double rgb[3], double hsv[3]);
// Hue, saturation and value (0..1) to RGB (0..1); hue 1 is red again.
void hsvToRgb(const double hsv[3], double rgb[3]);
// Scales a colour so that its perceived luminance is 1, channels clamped to 0..1; black stays black.
void equalizeLuminance(double rgb[3]);

// One band's derived colour and the key of its last derivation. A new entry never matches, so its first
// derivation always runs.
struct CBandColorEntry {
    CColor color;
    const CColor* cachedModifier = nullptr;
    int32_t cachedModifierCount = -1;
    bool cachedEqualize = false;
    double cachedSource[3] = {-1.0, -1.0, -1.0};
};

// Fills the entry's colour: the source (equalised when asked), with a modifier recoloured to the modifier's
// saturation and value and turned by its hue, as a linear ramp from black; the opacity factor is the
// modifier's (1 without one). Does nothing when the inputs equal the last call's.
void deriveBandColor(CBandColorEntry& entry, const double source[3], const CColor* modifier, bool equalize);

// The band colour entries of a graph or surface, one per colorized band.
class CBandColorList {
public:
    // Grows or shrinks to `count` entries; dropped entries free their tables.
    void resize(int32_t count);
    // Holds exactly `count` entries; kept entries keep their cached colours, re-added ones start fresh.
    void setCount(int32_t count) {
        if (count != this->count()) resize(count);
    }
    int32_t count() const { return static_cast<int32_t>(entries.size()); }
    CBandColorEntry& operator[](int32_t i) { return *entries[static_cast<size_t>(i)]; }

private:
    std::vector<std::unique_ptr<CBandColorEntry>> entries;
};

}  // namespace qel
