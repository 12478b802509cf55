// The key presses an X key event gives the window layer. With an input method context (XIC) the text comes
// from Xutf8LookupString, so dead keys, compose sequences and the keyboard layout's own characters work;
// without one (no input method for the locale) keysyms are mapped: Latin-1 and Unicode keysyms and the
// keypad's characters. With Control or Alt held the key's own character is given, not a control code or
// composed text, so that shortcuts read the key. Special keys (arrows, Return, Escape...) come as such.
#pragma once
#include <vector>

#include "Platform/CPlatformInput.h"

namespace qel::platform {

// `keyEvent` is an XKeyEvent*, `inputContext` an XIC or null. Appends one key per character typed (none for
// a dead key or a modifier).
void translateX11Key(void* keyEvent, void* inputContext, std::vector<CKeyInput>& out);

}  // namespace qel::platform
