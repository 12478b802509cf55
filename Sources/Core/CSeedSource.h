// The seed source: a 64-bit counter, seeded once at module load from the time of day and three addresses,
// from which every random generator of the module takes its seed (the plug-in wrapper, the bypass and gain
// modules, the audio-file code). A consumer takes the next value and runs a generator of its own from it;
// the source itself is no generator, only a supply of distinct starting points.
//
// Threads: takeSeed may be called from any thread, audio threads included: the counter is one atomic word
// that never waits. initSeedSource and releaseSeedSource run at load and unload only.
// Cost: a seed is one atomic increment.
#pragma once
#include <cstdint>

namespace qel {

// The mixing steps of the seeding, exposed so that they can be checked against an independent model.
// First the time of day (whole seconds, microseconds), then each address in turn on the running value.
uint64_t seedFromTime(uint64_t seconds, uint64_t micros);
uint64_t seedMixValue(uint64_t h, uint64_t value);

// Seeds the source: the time of day, then the addresses of a one-byte heap block it keeps, of its own
// block-pointer field and of a local variable. Start-up calls it once; calling it again reseeds.
void initSeedSource();
// Frees the heap block (module unload). takeSeed keeps working afterwards.
void releaseSeedSource();
// Adds one to the counter and returns the new value.
uint64_t takeSeed();

}  // namespace qel
