#include "UI/CKeyTranslation.h"

namespace qel {

int32_t translateKeyCode(int32_t code, bool ctrl, bool shift)
{
    if (ctrl) {
        switch (code) {
        case 'A': case 'a': code = kKeySelectAll; break;
        case 'X': case 'x': code = kKeyCut; break;
        case 'C': case 'c': case kKeyCopy: code = kKeyCopyShortcut; break;
        case 'V': case 'v': code = kKeyPaste; break;
        case 'Z': case 'z': code = shift ? kKeyRedo : kKeyUndo; break;
        case 'Y': case 'y': code = kKeyRedo; break;
        case kKeyForwardDelete: case kKeyBackspace: case kKeyHome: case kKeyEnd: case kKeyLeft: case kKeyRight:
            break;
        default: code = 0; break;
        }
    }
    if (shift) {
        if (code == kKeyCopy) code = kKeyPaste;
        else if (code == kKeyUndo) code = kKeyRedo;
    }
    if (code == 0 || code == 0xE00F || code == 0xE010) return 0;
    return code;
}

int32_t keyCodeOf(const platform::CKeyInput& key)
{
    using platform::ESpecialKey;
    switch (key.special) {
    case ESpecialKey::none: break;
    case ESpecialKey::backspace: return kKeyBackspace;
    case ESpecialKey::tab: return kKeyTab;
    case ESpecialKey::returnKey: case ESpecialKey::keypadEnter: return kKeyReturn;
    case ESpecialKey::escape: return kKeyEscape;
    case ESpecialKey::forwardDelete: return kKeyForwardDelete;
    case ESpecialKey::home: return kKeyHome;
    case ESpecialKey::end: return kKeyEnd;
    case ESpecialKey::pageUp: return kKeyPageUp;
    case ESpecialKey::pageDown: return kKeyPageDown;
    case ESpecialKey::left: return kKeyLeft;
    case ESpecialKey::right: return kKeyRight;
    case ESpecialKey::up: return kKeyUp;
    case ESpecialKey::down: return kKeyDown;
    }
    return key.character <= 0x10FFFF ? int32_t(key.character) : 0;
}

}  // namespace qel
