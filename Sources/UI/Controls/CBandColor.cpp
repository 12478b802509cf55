/*
 * Implements the colour conversions, luminance equalising and band-colour derivation declared in
 * CBandColor.h, plus the knob pointer table of CColor. deriveBandColor compares its inputs with
 * the key cached in the entry and returns at once on a match. Otherwise it equalises the source if
 * asked, converts the source and the modifier's full-intensity entry to HSV, and keeps only the
 * source's hue, turned by the modifier's hue. The result fills the entry's colour table, and the
 * inputs become the new key. buildKnobPointerTable writes 256 RGBA entries, each a shade of one
 * colour reshaped through HSV.
 */
#include "UI/Controls/CBandColor.h"

#include <algorithm>
#include <cmath>

#include "UI/CPixelBlend.h"

namespace qel {

namespace {

// Equal within a couple of units in the last place of either operand.
bool bandNearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

}  // namespace

void rgbToHsv(const double rgb[3], double hsv[3]) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    hsv[2] = max;
    if (d == 0.0) {
        hsv[0] = hsv[1] = 0.0;
        return;
    }
    hsv[1] = d / max;
    // Each channel's distance below the maximum, mapped into hue units; for red (1,0,0) dr=0.5,
    // dg=db=1/6+0.5, so hue=db-dg=0, and for green (0,1,0) hue=1/3+dr-db=1/3.
    const double dr = ((max - r) / 6.0 + d / 2.0) / d;
    const double dg = ((max - g) / 6.0 + d / 2.0) / d;
    const double db = ((max - b) / 6.0 + d / 2.0) / d;
    double h = 0.0;
    // When two channels share the maximum, the first in R, G, B order decides.
    if (bandNearlyEqual(r, max))
        h = db - dg;
    else if (bandNearlyEqual(g, max))
        h = 1.0 / 3.0 + dr - db;
    else
        h = 2.0 / 3.0 + dg - dr;
    // The differences can leave 0..1 by up to one turn; (1,0,0.5) gives
    // db-dg=0.5833-0.6667=-0.0833, wrapped to 0.9167.
    if (h < 0.0) h += 1.0;
    if (h > 1.0) h -= 1.0;
    hsv[0] = h;
}

void hsvToRgb(const double hsv[3], double rgb[3]) {
    const double h = hsv[0], s = hsv[1], v = hsv[2];
    const double sector = std::floor(6.0 * h);
    const double f = 6.0 * h - sector;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - f * s);
    const double t = v * (1.0 - (1.0 - f) * s);
    // The fmod and the +6 map sector 6 (hue exactly 1) and negative sectors back into 0..5; hue 1
    // gives f=0 and row 0, (v,p,p), which is red.
    int i = static_cast<int>(std::fmod(sector, 6.0));
    if (i < 0) i += 6;
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c) rgb[c] = table[i][c];
}

void equalizeLuminance(double rgb[3]) {
    // Gamma-weighted luminance: each channel is raised to 2.2, weighted, summed and raised back by
    // 1/2.2, so white gives l=1 and stays unchanged.
    const double l =
        std::pow(0.299 * std::pow(rgb[0], 2.2) + 0.587 * std::pow(rgb[1], 2.2) + 0.114 * std::pow(rgb[2], 2.2),
                 0.45454545454545453);
    // Black has no luminance to scale by; it stays black rather than turning into 0/0.
    if (!(l > 0.0)) return;
    // Clamping can keep the result below luminance 1: pure blue has l≈0.373, so its blue channel
    // would become 2.68 and is clipped back to 1.
    for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(rgb[c] / l, 0.0, 1.0);
}

void deriveBandColor(CBandColorEntry& entry, const double source[3], const CColor* modifier, bool equalize) {
    // A null modifier counts as count 0; the modifier's changeCount goes into the key, so a
    // rebuilt modifier table forces a new derivation.
    const int32_t modifierCount = modifier != nullptr ? modifier->changeCount : 0;
    if (entry.cachedModifier == modifier && entry.cachedModifierCount == modifierCount &&
        entry.cachedEqualize == equalize && bandNearlyEqual(entry.cachedSource[0], source[0]) &&
        bandNearlyEqual(entry.cachedSource[1], source[1]) && bandNearlyEqual(entry.cachedSource[2], source[2]))
        return;
    double c[3] = {source[0], source[1], source[2]};
    if (equalize) equalizeLuminance(c);
    if (modifier != nullptr) {
        double m[3] = {1.0, 1.0, 1.0};
        // When the modifier yields no entry, white is used, which has hue 0 and leaves the source
        // hue unturned.
        if (const uint8_t* full = modifier->entry(255))
            for (int i = 0; i < 3; ++i) m[i] = full[i] / 255.0;
        double hm[3] = {0.0, 0.0, 0.0};
        double hc[3] = {0.0, 0.0, 0.0};
        rgbToHsv(m, hm);
        rgbToHsv(c, hc);
        // Saturation and value come only from the modifier. Hues add and wrap once, so source 0.75
        // plus modifier 0.5 gives 0.25.
        double h = hc[0] + hm[0];
        if (h > 1.0) h -= 1.0;
        const double hsv[3] = {h, hm[1], hm[2]};
        hsvToRgb(hsv, c);
    }
    entry.color.buildLinearTable(static_cast<int>(std::round(255.0 * c[0])), static_cast<int>(std::round(255.0 * c[1])),
                                 static_cast<int>(std::round(255.0 * c[2])));
    entry.color.opacity = modifier != nullptr ? modifier->opacity : 1.0;
    entry.cachedModifier = modifier;
    entry.cachedModifierCount = modifierCount;
    entry.cachedEqualize = equalize;
    for (int i = 0; i < 3; ++i) entry.cachedSource[i] = source[i];
}

void CBandColorList::resize(int32_t count) {
    // A negative count is treated as zero entries.
    const size_t n = static_cast<size_t>(std::max(count, 0));
    while (entries.size() > n) entries.pop_back();
    while (entries.size() < n) entries.push_back(std::make_unique<CBandColorEntry>());
}

// --- Knob pointer colour ---

void CColor::buildKnobPointerTable(double r, double g, double b) {
    ++changeCount;
    ensureTable();
    opacity = 1.0;
    for (int i = 0; i < 256; ++i) {
        // Shade i is the colour scaled by i/255, from black at 0 to the full colour at 255.
        const double c[3] = {r * i * 0.00392156862745098, g * i * 0.00392156862745098, b * i * 0.00392156862745098};
        double hsv[3];
        rgbToHsv(c, hsv);
        // f is 0 up to shade 193 and rises to 1 at shade 242 (49×0.0204≈1). Dark shades therefore
        // get up to 65% more saturation, and bright shades up to 35% more value.
        const double f = std::clamp((i - 193) * 0.0204081632653, 0.0, 1.0);
        const double s = hsv[1] * (1.0 + 0.65 * (1.0 - f));
        const double v = hsv[2] * (1.0 + 0.35 * f);
        const double h6 = 6.0 * hsv[0];
        const double k = std::floor(h6), frac = h6 - k;
        const double p = v * (1.0 - s), q = v * (1.0 - frac * s), t = v * (1.0 - (1.0 - frac) * s);
        double out[3];
        switch (((static_cast<int>(k) % 6) + 6) % 6) {
            case 0: out[0] = v, out[1] = t, out[2] = p; break;
            case 1: out[0] = q, out[1] = v, out[2] = p; break;
            case 2: out[0] = p, out[1] = v, out[2] = t; break;
            case 3: out[0] = p, out[1] = q, out[2] = v; break;
            case 4: out[0] = t, out[1] = p, out[2] = v; break;
            default: out[0] = v, out[1] = p, out[2] = q; break;
        }
        uint8_t* e = table + 4 * i;
        // The boosts can push s or v above 1, so p, q or t may go negative or past 1. Clamping
        // keeps each byte in 0..255.
        for (int j = 0; j < 3; ++j) e[j] = static_cast<uint8_t>(roundHalfAway(std::clamp(out[j], 0.0, 1.0) * 255.0));
        e[3] = 255;
    }
}

}  // namespace qel
