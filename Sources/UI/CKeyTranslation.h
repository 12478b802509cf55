// Key codes of the window layer: the private codes of the special keys (0xE001-0xE00E) and of the edit
// shortcuts (0xE014-0xE019), and the translation a key gets on its way to the key-focus view.
#pragma once
#include <cstdint>

#include "Platform/CPlatformInput.h"

namespace qel {

constexpr int32_t kKeyEscape = 0xE001;
constexpr int32_t kKeyCopy = 0xE002;
constexpr int32_t kKeyForwardDelete = 0xE003;
constexpr int32_t kKeyBackspace = 0xE004;
constexpr int32_t kKeyTab = 0xE005;
constexpr int32_t kKeyReturn = 0xE006;
constexpr int32_t kKeyHome = 0xE007;
constexpr int32_t kKeyEnd = 0xE008;
constexpr int32_t kKeyPageUp = 0xE009;
constexpr int32_t kKeyPageDown = 0xE00A;
constexpr int32_t kKeyLeft = 0xE00B;
constexpr int32_t kKeyRight = 0xE00C;
constexpr int32_t kKeyUp = 0xE00D;
constexpr int32_t kKeyDown = 0xE00E;
constexpr int32_t kKeySelectAll = 0xE014;
constexpr int32_t kKeyCut = 0xE015;
constexpr int32_t kKeyCopyShortcut = 0xE016;
constexpr int32_t kKeyPaste = 0xE017;
constexpr int32_t kKeyUndo = 0xE018;
constexpr int32_t kKeyRedo = 0xE019;

// The code a view receives for a key with the command modifier and Shift; 0 when the key is dropped.
int32_t translateKeyCode(int32_t code, bool ctrl, bool shift);
// The key code a platform key press carries: the special key's private code, else the character; 0 when
// the press has neither (a dead key), which raises nothing.
int32_t keyCodeOf(const platform::CKeyInput& key);

}  // namespace qel
