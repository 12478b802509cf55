// CBitmapEffect: the curve record a plotting view fills for each paint and hands to CView::selectEffect and
// CView::applyEffect. The chosen routine is a member routine of CLinearBitmap; the record owns nothing it
// points to.
#pragma once
#include <cstdint>

#include "UI/CLinearBitmap.h"

namespace qel {

class CBrush;
class CColor;

struct CBitmapEffect {
    using Routine = void (CLinearBitmap::*)(const CBitmapEffect& effect, int32_t dx, int32_t dy,
                                            const CPixelRect& clip);

    Routine routine = &CLinearBitmap::drawCurveNone;
    const double* points = nullptr;        // x, y pairs
    const double* secondPoints = nullptr;  // the second curve of a two-curve fill, one point per column
    int32_t pointCount = 0;
    const CColor* color = nullptr;
    double opacity = 1.0;
    double gradientHeight = 0.0;
    double gradientTop = 0.0;
    double endFactor = 1.0;
    double kneeFactor = 1.0;
    double kneePosition = 1.0;
    bool alphaGradient = false;
    const CBrush* brush = nullptr;
    int32_t colorIndex = 255;
    bool edge = false;
    bool twoCurves = false;
};

}  // namespace qel
