// qel_fontgen: renders one of the editor's bitmap fonts from a TrueType font and writes it as a ".fnt"
// resource (the framework's own CFont writer, so the tool and the module share one format).
//
//   qel_fontgen --recipe <fonts.txt> --font <name> --ttf-dir <folder> --output <file.fnt>
//
// The recipe (Project/Gfx/Fonts/fonts.txt) lists the glyph codes every font holds ("glyphs" lines) and one
// "font" line per font: name, TrueType file, size in logical pixels, width in percent, weight (regular or
// bold; bold over a regular face is emboldened), ascent, descent, extra metric, height. Each glyph becomes
// an image with one layer: a raw one-channel alpha mask rendered unhinted at design scale 2.0, offsets from
// the pen position on the baseline, and the advance rounded to whole logical pixels. A code the TrueType
// font lacks is an error, so a font never silently misses a glyph. Exit status 0 on success, 1 on failure.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "Other/CCompressedDataMRPK.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

namespace {

constexpr double kDesignScale = 2.0;

struct CFontRecipe {
    std::string name, file, weight;
    double size = 0, widthPercent = 100, ascent = 0, descent = 0, extra = 0, height = 0;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "qel_fontgen: %s\n", message.c_str());
    return false;
}

// Reads the glyph codes and the named font's line; false with a message on any malformed line.
bool readRecipe(const std::string& path, const std::string& name, std::set<int>& codes, CFontRecipe& out) {
    std::ifstream in(path);
    if (!in) return fail("cannot open recipe " + path);
    std::string line;
    bool found = false;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(number);
        if (kind == "glyphs") {
            std::string token;
            while (words >> token) {
                char* end = nullptr;
                const long first = std::strtol(token.c_str(), &end, 10);
                long last = first;
                if (*end == '-') last = std::strtol(end + 1, &end, 10);
                if (*end != '\0' || first < 32 || last < first || last > 65535)
                    return fail(where + ": bad glyph range " + token);
                for (long c = first; c <= last; ++c) codes.insert(int(c));
            }
        } else if (kind == "font") {
            CFontRecipe r;
            if (!(words >> r.name >> r.file >> r.size >> r.widthPercent >> r.weight >> r.ascent >> r.descent >>
                  r.extra >> r.height) ||
                r.size <= 0 || r.widthPercent <= 0 || (r.weight != "regular" && r.weight != "bold"))
                return fail(where + ": bad font line");
            if (r.name == name) {
                out = r;
                found = true;
            }
        } else {
            return fail(where + ": unknown line kind " + kind);
        }
    }
    if (!found) return fail("font " + name + " is not in " + path);
    if (codes.empty()) return fail("no glyphs in " + path);
    return true;
}

// Renders one glyph into a one-layer image.
bool renderGlyph(FT_Face face, const CFontRecipe& recipe, bool embolden, int code, qel::CImage*& out) {
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (index == 0) return fail("the font has no glyph for code " + std::to_string(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return fail("cannot load glyph " + std::to_string(code));
    FT_GlyphSlot slot = face->glyph;
    if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, FT_Pos(recipe.size * kDesignScale * 64 / 24));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return fail("cannot render glyph " + std::to_string(code));

    // Advance in whole logical pixels: the linear advance (16.16 design pixels) with the width applied.
    double logical = double(slot->linearHoriAdvance) / 65536.0 * recipe.widthPercent / 100.0 / kDesignScale;
    if (embolden) logical += recipe.size / 24.0;
    const double advance = std::max(1.0, std::round(logical)) * kDesignScale;

    const int width = int(slot->bitmap.width), rows = int(slot->bitmap.rows);
    auto* layer = new qel::CImageLayer();
    layer->setup(0, width, rows, slot->bitmap_left, -slot->bitmap_top, kDesignScale, advance, 0, 0, 0, 1, 255,
                 nullptr, 8);
    layer->pixels.setSize(width * rows);
    for (int y = 0; y < rows; ++y)
        std::memcpy(layer->pixels.data() + y * width, slot->bitmap.buffer + y * slot->bitmap.pitch, size_t(width));
    out = new qel::CImage();
    out->addLayer(layer);
    return true;
}

bool build(const std::string& recipePath, const std::string& name, const std::string& ttfDir,
           const std::string& output) {
    std::set<int> codes;
    CFontRecipe recipe;
    if (!readRecipe(recipePath, name, codes, recipe)) return false;

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType");
    FT_Face face;
    const std::string ttf = ttfDir + "/" + recipe.file;
    if (FT_New_Face(library, ttf.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return fail("cannot open " + ttf);
    }
    const bool embolden = recipe.weight == "bold" && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    FT_Matrix stretch = {FT_Fixed(std::lround(recipe.widthPercent / 100.0 * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(face, &stretch, nullptr);
    bool ok = FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(recipe.size * kDesignScale * 64)), 72, 72) == 0;
    if (!ok) fail("cannot size " + ttf);

    qel::CFont font;
    for (int code : codes) {
        if (!ok) break;
        qel::CImage* image = nullptr;
        ok = renderGlyph(face, recipe, embolden, code, image);
        if (ok) font.setImage(code, image);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) return false;

    font.ascent = recipe.ascent;
    font.descent = recipe.descent;
    font.extraMetric = recipe.extra;
    font.height = recipe.height;
    if (qel::CErrorTrace* err = font.saveFile(qel::CString(output.c_str()))) {
        qel::printErrorTrace(err);
        qel::freeErrorTrace(err);
        return fail("cannot write " + output);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recipe, name, ttfDir, output;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--recipe") recipe = argv[i + 1];
        else if (option == "--font") name = argv[i + 1];
        else if (option == "--ttf-dir") ttfDir = argv[i + 1];
        else if (option == "--output") output = argv[i + 1];
        else return fail("unknown option " + option), 1;
    }
    if (recipe.empty() || name.empty() || ttfDir.empty() || output.empty()) {
        std::fprintf(stderr, "usage: qel_fontgen --recipe <fonts.txt> --font <name> --ttf-dir <folder> "
                             "--output <file.fnt>\n");
        return 1;
    }
    // The module unpacks this resource at every load: fewer, longer blocks (see mrpkCompress).
    qel::setMRPKWriterMinReference(qel::kMRPKResourceMinReference);
    if (!build(recipe, name, ttfDir, output)) {
        std::remove(output.c_str());  // never leave a partial resource for the next build to embed
        return 1;
    }
    return 0;
}
