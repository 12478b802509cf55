// Process ids, for files that name the process that writes them: whether that writer still runs.
//
// Threads: any thread; no state.
#pragma once
#include <cstdint>

namespace qel::platform {

// This process's id.
int64_t currentProcessId();
// Whether a process of that id exists (also one of another user); false for ids of 0 or less.
bool processExists(int64_t pid);

}  // namespace qel::platform
