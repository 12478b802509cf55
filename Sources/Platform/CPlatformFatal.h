// Orderly stop for failures the framework cannot recover from (the system allocator refusing memory):
// writes one line "qel: fatal: <message>" to standard error and aborts. It allocates nothing, so it is safe
// to call from inside the allocator. Any thread may call it.
#pragma once

namespace qel::platform {

[[noreturn]] void platformFatal(const char* message) noexcept;

}  // namespace qel::platform
