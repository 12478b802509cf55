// qel_isgen: builds an image set (".is" resource) from a recipe of pictures that it reads (PNG) or draws,
// with the framework's own CImageSet writer, so the tool and the module share one format.
//
//   qel_isgen <recipe.txt> <output.is>
//
// Recipe lines (words separated by blanks; "#" starts a comment line; files are relative to the recipe):
//   range <name> <first> <last>        a named range; the name "-" stands for the empty name
//   image <slot>                       starts the image in that slot; the layer lines below belong to it
//   layer png <file> [key=value...]    a picture: channels=4 (B, G, R, A), 2 (grey, alpha) or 1 (alpha)
//   layer rect <w> <h> [alpha=255]     an alpha mask filled with one alpha
//   layer disc <diameter>              an antialiased disc (alpha mask)
//   layer needle <diameter> <angle>    a line from the centre towards the rim; angle in degrees, 0 = up,
//                                      clockwise; width=<pixels> (default 2)
//   layer arc <diameter> <angle>       a band along the rim from from=<degrees> (-135) clockwise to the
//                                      angle (0 = up, as the needle); ring=<band width> (default 4)
//   layer corner <size> <radius> <tl|tr|bl|br> [ring=<w>] [soft=<px>]
//                                      a size x size alpha mask: the quarter of a rounded rectangle whose
//                                      outer corner (radius) sits at the named corner of the mask; filled,
//                                      or with ring= only a band that wide along the outline; soft= blurs
//                                      the outline over that many pixels
//   layer ramp <w> <h> <t|b|l|r> [soft=<px>]
//                                      a w x h alpha mask rising from the named outer edge with the profile
//                                      of a corner's straight part (the edge pieces of a soft frame)
//   layer fade <w> <h> <l|r|t|b> <grey>
//                                      a w x h picture (B, G, R, A) of one grey, opaque at the named edge
//                                      and fading linearly to transparent at the opposite one
//   layer hue <w> <h>                  a w x h opaque picture (B, G, R, A) of the hue circle from top to
//                                      bottom: hue 1 (red) in the top row down to hue 0 (red) in the last,
//                                      full saturation and value, each row sampled at its centre
//   layer tri <w> <h> <r|l|u|d>        a w x h antialiased alpha mask of a triangle pointing right, left,
//                                      up or down, its base along the opposite edge (list arrows)
//   sweep <first> <count> needle <diameter> <angle0> <angle1> [keys]
//   sweep <first> <count> disc <diameter> <alpha0> <alpha1> [keys]
//   sweep <first> <count> arc <diameter> <angle0> <angle1> [keys]
//                                      count one-layer images in consecutive slots, the angle or the
//                                      disc's alpha stepping evenly from the first value to the second
//   trim                               the layers after this line keep only the part of their box that
//                                      is drawn, with a clear margin (see trimLayer)
// Keys of every layer: slot=<colour slot> (0), scale=<design scale> (2.0), x= y= (offsets, 0),
// align=<flags> (0), shade=<index> (-1: derived for four channels, else 255), advance= (0),
// tone=<0..255> (a drawn mask becomes two channels, drawn in that entry of its colour's 256 shades, 255 the
// colour itself: darker parts of an image in the same colour).
// Layers are stored raw at their design scale (isCoded 0). Exit status 0 on success, 1 on failure; a
// failed run leaves no output file.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "Other/CCompressedDataMRPK.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace {

struct CRaw {
    int width = 0, height = 0, channels = 1;
    std::vector<uint8_t> bytes;
};

struct CLayerKeys {
    int slot = 0, x = 0, y = 0, align = 0, shade = -1, channels = 4, width = 2, alpha = 255, tone = -1;
    double scale = 2.0, advance = 0.0, ring = 0.0, soft = 0.0, from = -135.0;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "qel_isgen: %s\n", message.c_str());
    return false;
}

bool parseKeys(const std::vector<std::string>& words, size_t from, CLayerKeys& keys) {
    for (size_t i = from; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) return fail("expected key=value, got " + words[i]);
        const std::string key = words[i].substr(0, eq);
        const char* value = words[i].c_str() + eq + 1;
        char* end = nullptr;
        const double v = std::strtod(value, &end);
        if (end == value || *end != '\0') return fail("bad value in " + words[i]);
        if (key == "slot") keys.slot = int(v);
        else if (key == "x") keys.x = int(v);
        else if (key == "y") keys.y = int(v);
        else if (key == "align") keys.align = int(v);
        else if (key == "shade") keys.shade = int(v);
        else if (key == "channels") keys.channels = int(v);
        else if (key == "width") keys.width = int(v);
        else if (key == "alpha") keys.alpha = int(v);
        else if (key == "tone") keys.tone = int(v);
        else if (key == "scale") keys.scale = v;
        else if (key == "advance") keys.advance = v;
        else if (key == "ring") keys.ring = v;
        else if (key == "soft") keys.soft = v;
        else if (key == "from") keys.from = v;
        else return fail("unknown key " + key);
    }
    if (keys.channels != 1 && keys.channels != 2 && keys.channels != 4) return fail("channels must be 1, 2 or 4");
    if (!(keys.scale > 0)) return fail("scale must be positive");
    if (keys.tone > 255) return fail("tone must be 0..255");
    return true;
}

bool readPng(const std::string& path, int channels, CRaw& out) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return fail(path + ": " + image.message);
    image.format = channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_GA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(path + ": " + image.message);
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.channels = channels;
    if (channels == 1) {
        out.bytes.resize(size_t(out.width) * out.height);
        for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = pixels[2 * i + 1];
    } else {
        out.bytes = std::move(pixels);
    }
    return true;
}

uint8_t toAlpha(double coverage) { return uint8_t(std::lround(std::clamp(coverage, 0.0, 1.0) * 255.0)); }

void drawDisc(double diameter, int alpha, CRaw& out) {
    const int size = int(std::ceil(diameter));
    out = CRaw{size, size, 1, std::vector<uint8_t>(size_t(size) * size)};
    const double c = size / 2.0, r = diameter / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int inside = 0;  // 4 x 4 samples per pixel
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - c, dy = y + (sy + 0.5) / 4 - c;
                    inside += dx * dx + dy * dy <= r * r;
                }
            out.bytes[size_t(y) * size + x] = toAlpha(inside / 16.0 * alpha / 255.0);
        }
}

void drawNeedle(double diameter, double degrees, int width, CRaw& out) {
    const int size = int(std::ceil(diameter));
    out = CRaw{size, size, 1, std::vector<uint8_t>(size_t(size) * size)};
    const double c = size / 2.0, length = diameter / 2.0 * 0.9, a = degrees * std::numbers::pi / 180.0;
    const double ex = c + std::sin(a) * length, ey = c - std::cos(a) * length;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance from the pixel centre to the segment centre -> end, one pixel of antialiasing.
            const double px = x + 0.5 - c, py = y + 0.5 - c, vx = ex - c, vy = ey - c;
            const double t = std::clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0.0, 1.0);
            const double d = std::hypot(px - t * vx, py - t * vy);
            out.bytes[size_t(y) * size + x] = toAlpha(width / 2.0 + 0.5 - d);
        }
}

// A band `ring` wide inside the rim of the disc, from `from` clockwise to `to` degrees (0 = up).
void drawArc(double diameter, double from, double to, double ring, int alpha, CRaw& out) {
    const int size = int(std::ceil(diameter));
    out = CRaw{size, size, 1, std::vector<uint8_t>(size_t(size) * size)};
    const double c = size / 2.0, r = diameter / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int inside = 0;  // 4 x 4 samples per pixel
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - c, dy = y + (sy + 0.5) / 4 - c;
                    const double d = std::hypot(dx, dy);
                    const double a = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
                    inside += d <= r && d >= r - ring && a >= from && a <= to;
                }
            out.bytes[size_t(y) * size + x] = toAlpha(inside / 16.0 * alpha / 255.0);
        }
}

// --- Frame shapes: rounded corners ---

// Coverage of a signed distance (positive inside) over an edge `soft` pixels wide; a hard edge when 0.
double edgeCoverage(double distance, double soft) {
    if (soft <= 0.0) return distance >= 0.0 ? 1.0 : 0.0;
    return std::clamp(distance / soft + 0.5, 0.0, 1.0);
}

// A corner mask: in the mask's own coordinates mirrored so that the rounded corner is at (0, 0), the
// shape is x >= 0, y >= 0 with the corner cut by a circle of `radius` about (radius, radius).
bool drawCorner(int size, double radius, const std::string& corner, const CLayerKeys& keys, CRaw& out) {
    if (size < 1 || size > 4096 || radius < 0) return fail("bad corner size or radius");
    const bool mirrorX = corner == "tr" || corner == "br", mirrorY = corner == "bl" || corner == "br";
    if (!mirrorX && !mirrorY && corner != "tl") return fail("corner must be tl, tr, bl or br");
    out = CRaw{size, size, 1, std::vector<uint8_t>(size_t(size) * size)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum = 0.0;  // 4 x 4 samples per pixel
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    if (mirrorX) px = size - px;
                    if (mirrorY) py = size - py;
                    const double d = px < radius && py < radius
                                         ? radius - std::hypot(px - radius, py - radius)
                                         : std::min(px, py);
                    double c = edgeCoverage(d, keys.soft);
                    if (keys.ring > 0.0) c *= edgeCoverage(keys.ring - d, keys.soft);
                    sum += c;
                }
            out.bytes[size_t(y) * size + x] = toAlpha(sum / 16.0 * keys.alpha / 255.0);
        }
    return true;
}

// A ramp mask: the distance to the named outer edge through the same edge profile as the corners.
bool drawRamp(int width, int height, const std::string& edge, const CLayerKeys& keys, CRaw& out) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return fail("bad ramp size");
    if (edge != "t" && edge != "b" && edge != "l" && edge != "r") return fail("ramp edge must be t, b, l or r");
    out = CRaw{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double px = x + (k + 0.5) / 4, py = y + (k + 0.5) / 4;
                const double d = edge == "t" ? py : edge == "b" ? height - py : edge == "l" ? px : width - px;
                double c = edgeCoverage(d, keys.soft);
                if (keys.ring > 0.0) c *= edgeCoverage(keys.ring - d, keys.soft);
                sum += c;
            }
            out.bytes[size_t(y) * width + x] = toAlpha(sum / 4.0 * keys.alpha / 255.0);
        }
    return true;
}

// --- Colour pictures: fades and the hue strip ---

bool drawFade(int width, int height, const std::string& edge, int grey, CRaw& out) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return fail("bad fade size");
    if (edge != "t" && edge != "b" && edge != "l" && edge != "r") return fail("fade edge must be t, b, l or r");
    if (grey < 0 || grey > 255) return fail("fade grey must be 0..255");
    out = CRaw{width, height, 4, std::vector<uint8_t>(size_t(width) * height * 4)};
    const bool across = edge == "l" || edge == "r";
    const int span = across ? width : height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres: the first pixel at the named edge is nearly opaque, the last nearly clear.
            int i = across ? x : y;
            if (edge == "r" || edge == "b") i = span - 1 - i;
            const double alpha = 1.0 - (i + 0.5) / span;
            uint8_t* p = &out.bytes[(size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(grey);
            p[3] = uint8_t(std::lround(alpha * 255.0));
        }
    }
    return true;
}

bool drawHue(int width, int height, CRaw& out) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return fail("bad hue strip size");
    out = CRaw{width, height, 4, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        double rgb[3];
        qel::hueToRGB(rgb, 1.0 - (y + 0.5) / height);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &out.bytes[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(std::lround(rgb[2] * 255.0));
            p[1] = uint8_t(std::lround(rgb[1] * 255.0));
            p[2] = uint8_t(std::lround(rgb[0] * 255.0));
            p[3] = 255;
        }
    }
    return true;
}

// A triangle pointing to the named edge, its base along the opposite one: 4 x 4 samples per pixel.
bool drawTriangle(int width, int height, const std::string& direction, int alpha, CRaw& out) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return fail("bad tri size");
    if (direction != "r" && direction != "l" && direction != "u" && direction != "d") return fail("bad tri direction");
    out = CRaw{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
    const bool across = direction == "r" || direction == "l";
    const double length = across ? width : height, base = across ? height : width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    double along = across ? px : py;  // from the base towards the point
                    if (direction == "l" || direction == "u") along = length - along;
                    const double side = (across ? py : px) - base / 2;
                    inside += std::fabs(side) <= base / 2 * (1.0 - along / length);
                }
            out.bytes[size_t(y) * width + x] = toAlpha(inside / 16.0 * alpha / 255.0);
        }
    return true;
}

// Where a trimmed box begins and ends inside the drawn one, and what it adds to the layer's offsets.
struct CTrimBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// Trimming the clear part of a mask box. A knob's frames are drawn on the knob's whole square, so a
// pointer or a short arc leaves most of it clear, and every clear byte is stored, unpacked at each load
// and resampled for every display scale. The trimmed box keeps every pixel that differs from the clear
// corner pixel plus a clear margin of kTrimMargin pixels on each trimmed side, and the layer's offsets
// move by the cut. A display copy samples at positions fixed to the image's origin, whatever the box, so
// the copy pixels the box still covers read the same pixels as before (beyond the edge, edge repetition
// now repeats clear pixels where the old box held clear pixels), and those it no longer covers were
// clear: the margin is wider than the resampling kernel reaches at window scales down to 0.5 (three
// lobes of 4 source pixels, less the half pixel between a copy pixel's centre and its edge).
// Only one- and two-channel masks without alignment are trimmed (alignment depends on the box's size, and
// a four-channel layer derives its shade from its first pixels); a box that is all clear keeps its size,
// since a clear first layer is how a recipe fixes an image's size.
constexpr int kTrimMargin = 10;

CTrimBox trimBox(const CRaw& raw, const CLayerKeys& keys) {
    const CTrimBox whole{0, 0, raw.width, raw.height};
    const size_t n = size_t(raw.channels);
    if (keys.align != 0 || raw.channels == 4 || raw.width == 0 || raw.height == 0) return whole;
    const uint8_t* clear = raw.bytes.data();
    if (clear[n - 1] != 0) return whole;  // the corner is drawn: nothing around it is clear
    int minX = raw.width, minY = raw.height, maxX = -1, maxY = -1;
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x)
            if (std::memcmp(clear + (size_t(y) * raw.width + x) * n, clear, n) != 0) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return whole;
    CTrimBox box;
    box.left = std::max(0, minX - kTrimMargin);
    box.top = std::max(0, minY - kTrimMargin);
    box.width = std::min(raw.width, maxX + 1 + kTrimMargin) - box.left;
    box.height = std::min(raw.height, maxY + 1 + kTrimMargin) - box.top;
    return box;
}

qel::CImageLayer* makeLayer(const CRaw& drawn, const CLayerKeys& keys, bool trim) {
    CRaw toned;
    if (keys.tone >= 0 && drawn.channels == 1) {
        toned = CRaw{drawn.width, drawn.height, 2, std::vector<uint8_t>(drawn.bytes.size() * 2)};
        for (size_t i = 0; i < drawn.bytes.size(); ++i) {
            toned.bytes[2 * i] = uint8_t(keys.tone);
            toned.bytes[2 * i + 1] = drawn.bytes[i];
        }
    }
    const CRaw& whole = toned.channels == 2 ? toned : drawn;
    const CTrimBox box = trim ? trimBox(whole, keys) : CTrimBox{0, 0, whole.width, whole.height};
    CRaw trimmed;
    if (box.width != whole.width || box.height != whole.height) {
        const size_t n = size_t(whole.channels);
        trimmed = CRaw{box.width, box.height, whole.channels, std::vector<uint8_t>(n * box.width * box.height)};
        for (int y = 0; y < box.height; ++y)
            std::memcpy(&trimmed.bytes[n * y * box.width],
                        &whole.bytes[n * ((size_t(box.top) + y) * whole.width + box.left)], n * box.width);
    }
    const CRaw& raw = trimmed.width != 0 ? trimmed : whole;
    auto* layer = new qel::CImageLayer();
    const int shade = keys.shade >= 0 || raw.channels == 4 ? keys.shade : 255;
    // The extra size keeps the nominal size (box plus extra) of the box as drawn.
    layer->setup(keys.slot, raw.width, raw.height, keys.x + box.left, keys.y + box.top, keys.scale, keys.advance,
                 whole.width - raw.width, whole.height - raw.height, uint32_t(keys.align), raw.channels, shade,
                 raw.bytes.data(), raw.channels * 8);
    layer->pixels.setSize(int32_t(raw.bytes.size()));
    std::copy(raw.bytes.begin(), raw.bytes.end(), layer->pixels.data());
    return layer;
}

bool drawKind(const std::vector<std::string>& w, size_t at, const std::string& folder, CLayerKeys& keys,
              CRaw& raw, size_t& keysFrom) {
    const std::string& kind = w[at];
    auto number = [&](size_t i) { return i < w.size() ? std::atof(w[i].c_str()) : 0.0; };
    if (kind == "png" && at + 1 < w.size()) {
        keysFrom = at + 2;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return readPng(folder + w[at + 1], keys.channels, raw);
    }
    if (kind == "rect" && at + 2 < w.size()) {
        keysFrom = at + 3;
        if (!parseKeys(w, keysFrom, keys)) return false;
        const int width = int(number(at + 1)), height = int(number(at + 2));
        if (width < 0 || height < 0 || width > 4096 || height > 4096) return fail("bad rect size");
        raw = CRaw{width, height, 1, std::vector<uint8_t>(size_t(width) * height, uint8_t(keys.alpha))};
        return true;
    }
    if (kind == "disc" && at + 1 < w.size()) {
        keysFrom = at + 2;
        if (!parseKeys(w, keysFrom, keys)) return false;
        drawDisc(number(at + 1), keys.alpha, raw);
        return true;
    }
    if (kind == "needle" && at + 2 < w.size()) {
        keysFrom = at + 3;
        if (!parseKeys(w, keysFrom, keys)) return false;
        drawNeedle(number(at + 1), number(at + 2), keys.width, raw);
        return true;
    }
    if (kind == "arc" && at + 2 < w.size()) {
        keysFrom = at + 3;
        if (!parseKeys(w, keysFrom, keys)) return false;
        drawArc(number(at + 1), keys.from, number(at + 2), keys.ring > 0.0 ? keys.ring : 4.0, keys.alpha, raw);
        return true;
    }
    if (kind == "corner" && at + 3 < w.size()) {
        keysFrom = at + 4;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return drawCorner(int(number(at + 1)), number(at + 2), w[at + 3], keys, raw);
    }
    if (kind == "ramp" && at + 3 < w.size()) {
        keysFrom = at + 4;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return drawRamp(int(number(at + 1)), int(number(at + 2)), w[at + 3], keys, raw);
    }
    if (kind == "fade" && at + 4 < w.size()) {
        keysFrom = at + 5;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return drawFade(int(number(at + 1)), int(number(at + 2)), w[at + 3], int(number(at + 4)), raw);
    }
    if (kind == "tri" && at + 3 < w.size()) {
        keysFrom = at + 4;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return drawTriangle(int(number(at + 1)), int(number(at + 2)), w[at + 3], keys.alpha, raw);
    }
    if (kind == "hue" && at + 2 < w.size()) {
        keysFrom = at + 3;
        if (!parseKeys(w, keysFrom, keys)) return false;
        return drawHue(int(number(at + 1)), int(number(at + 2)), raw);
    }
    return fail("unknown or incomplete layer: " + kind);
}

bool build(const std::string& recipePath, qel::CImageSet& set) {
    std::ifstream in(recipePath);
    if (!in) return fail("cannot open " + recipePath);
    const size_t slash = recipePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : recipePath.substr(0, slash + 1);
    qel::CImage* current = nullptr;
    bool trim = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream stream(line);
        std::vector<std::string> w;
        for (std::string word; stream >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string where = recipePath + ":" + std::to_string(number) + ": ";
        if (w[0] == "range" && w.size() == 4) {
            qel::CImageSetRange& range = set.getOrAddRange(qel::CString(w[1] == "-" ? "" : w[1].c_str()));
            range.firstIndex = std::atoi(w[2].c_str());
            range.lastIndex = std::atoi(w[3].c_str());
        } else if (w[0] == "trim" && w.size() == 1) {
            trim = true;
        } else if (w[0] == "image" && w.size() == 2) {
            const int slot = std::atoi(w[1].c_str());
            if (slot < 0 || slot > qel::CImageSet::kMaxImageSlot) return fail(where + "bad slot");
            current = new qel::CImage();
            set.setImage(slot, current);
        } else if (w[0] == "layer" && w.size() >= 2) {
            if (current == nullptr) return fail(where + "layer before any image");
            CLayerKeys keys;
            CRaw raw;
            size_t keysFrom = 0;
            if (!drawKind(w, 1, folder, keys, raw, keysFrom)) return fail(where + "layer not made");
            current->addLayer(makeLayer(raw, keys, trim));
        } else if (w[0] == "sweep" && w.size() >= 7) {
            const int first = std::atoi(w[1].c_str()), count = std::atoi(w[2].c_str());
            if (first < 0 || count < 1 || first + count - 1 > qel::CImageSet::kMaxImageSlot)
                return fail(where + "bad sweep slots");
            const double from = std::atof(w[5].c_str()), to = std::atof(w[6].c_str());
            for (int i = 0; i < count; ++i) {
                const double value = count == 1 ? from : from + (to - from) * i / (count - 1);
                std::vector<std::string> one = {w[3], w[4], std::to_string(value)};
                one.insert(one.end(), w.begin() + 7, w.end());
                CLayerKeys keys;
                CRaw raw;
                size_t keysFrom = 0;
                if (w[3] == "disc") {
                    // The disc's alpha is the stepped value.
                    one = {w[3], w[4], "alpha=" + std::to_string(int(std::lround(value)))};
                    one.insert(one.end(), w.begin() + 7, w.end());
                }
                if (!drawKind(one, 0, folder, keys, raw, keysFrom)) return fail(where + "sweep not made");
                auto* image = new qel::CImage();
                image->addLayer(makeLayer(raw, keys, trim));
                set.setImage(first + i, image);
            }
            current = nullptr;
        } else {
            return fail(where + "cannot read: " + line);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qel_isgen <recipe.txt> <output.is>\n");
        return 1;
    }
    // The module unpacks this resource at every load: fewer, longer blocks (see mrpkCompress).
    qel::setMRPKWriterMinReference(qel::kMRPKResourceMinReference);
    qel::CImageSet set;
    bool ok = build(argv[1], set);
    if (ok) {
        if (qel::CErrorTrace* err = set.saveFile(qel::CString(argv[2]))) {
            qel::printErrorTrace(err);
            qel::freeErrorTrace(err);
            ok = fail(std::string("cannot write ") + argv[2]);
        }
    }
    if (!ok) std::remove(argv[2]);
    return ok ? 0 : 1;
}
