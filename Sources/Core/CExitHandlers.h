// The module's exit handlers: the start-up sequence registers one handler right after it constructs each
// piece of module-wide state, and unload runs them in the reverse order of registration, so every piece is
// released while everything built before it still exists.
//
// The list is a fixed table that needs no allocation (the pool itself registers a handler), so it works
// before anything else is set up and after everything else is gone. A shared module runs the list from its
// unload hook; a test process runs it explicitly, and may then start the framework again.
//
// Threads: registration and running belong to the thread that loads and unloads the module, while no other
// framework thread runs. Cost: a handler is one table slot; running the list is one call per handler.
#pragma once
#include <cstdint>

namespace qel {

using CExitHandler = void (*)();

// Most handlers one start-up sequence registers.
inline constexpr int32_t kMaxExitHandlers = 64;

// Appends a handler; `name` (a literal) says what it releases, for diagnostics and tests. A table that is
// already full stops the process with one line on stderr: that is a build fault, not a run-time state.
void registerExitHandler(const char* name, CExitHandler handler);

// Runs the handlers from the last registered to the first and empties the list. A handler registered while
// the list runs is run as well, before the ones registered earlier.
void runExitHandlers();

// The handlers registered and not yet run, in registration order.
int32_t exitHandlerCount();
const char* exitHandlerName(int32_t index);

}  // namespace qel
