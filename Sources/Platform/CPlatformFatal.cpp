#include "Platform/CPlatformFatal.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qel::platform {

namespace {

void writeAll(const char* text, size_t length) noexcept
{
    while (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;  // nothing more can be done about a broken stderr on the way to abort()
        text += written;
        length -= size_t(written);
    }
}

}  // namespace

void platformFatal(const char* message) noexcept
{
    static const char prefix[] = "qel: fatal: ";
    writeAll(prefix, sizeof prefix - 1);
    if (message)
        writeAll(message, std::strlen(message));
    writeAll("\n", 1);
    std::abort();
}

}  // namespace qel::platform
