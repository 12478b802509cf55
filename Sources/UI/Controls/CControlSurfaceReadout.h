// Helpers of the control surface's cursor read-outs: the musical note of a frequency and the bytes of a
// colour.
#pragma once
#include <cstdint>

#include "Core/CString.h"

namespace qel {

// Equal temperament with A4 = 440 Hz, sharps only: "A4", "F#5", "C-4". The detune is in cents (-50..50).
// A frequency that is not a positive finite number has no note: empty name, detune 0.
void noteNameFromFrequency(CString& name, int32_t& cents, double frequency);

// Each component clamped to 0..1, times 255, rounded half away from zero.
void rgbToBytes(const double rgb[3], int32_t& r, int32_t& g, int32_t& b);

}  // namespace qel
