// The inaudible guard noise that keeps denormal numbers out of recursive filters: a TESSGEN generator
// whose 64-bit outputs are cut into four 16-bit fields, each giving one value in [-2^-42, 2^-42) (below
// -250 dB full scale). Every instance, and every module that wants its own, carries its own state.
//
// Threads: a state belongs to one thread at a time (the audio thread). No allocation.
#pragma once
#include <cstdint>

namespace qel {

struct CTessGenState {
    uint64_t seed = 0;
    uint64_t lcg = 0;
    uint64_t hash = 0;
};

// One generator step; returns its output.
uint64_t tessGenStep(CTessGenState& state);
// out[i] = noise; n samples; a last group of 1 to 3 samples takes one whole step.
void fillGuardNoise(CTessGenState& state, double* out, int32_t n);
// out[i] = in[i] + noise.
void addGuardNoise(CTessGenState& state, const double* in, double* out, int32_t n);
void addGuardNoiseFloat(CTessGenState& state, const float* in, double* out, int32_t n);

}  // namespace qel
