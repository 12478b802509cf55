// The process-wide record of the window that holds the keyboard: every editor of the module shares it, so
// a key that reaches one window's platform view is passed on to the window whose view has the key focus.
// Guarded by a recursive mutex (the platform views read it from their key handlers).
#pragma once

namespace qel {

class CWindowRenderer;

// Makes the renderer the key window (gives its platform window the keyboard).
void takeKeyWindow(CWindowRenderer* renderer);
// Forgets the renderer when it is the key window, and gives the keyboard back to where it was before.
void releaseKeyWindow(CWindowRenderer* renderer);
// The key window now, or null.
CWindowRenderer* currentKeyWindow();

}  // namespace qel
