// Opens an address in the user's default application (xdg-open) without a shell: the address reaches the
// opener as one argument, whatever characters it holds. Returns at once; the child is reaped by a short
// detached thread, so the UI thread never waits for the browser.
#pragma once

namespace qel::platform {

// False when the opener could not be started.
bool launchUrl(const char* utf8Address);

}  // namespace qel::platform
