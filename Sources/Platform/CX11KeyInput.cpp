/*
 * Turns one X key press into the window layer's key inputs. When an input context exists and
 * neither Control nor Alt is held, Xutf8LookupString supplies UTF-8 text, a keysym or both.
 * Otherwise Control is cleared and XLookupString's keysym alone is mapped. A special key always
 * goes out as a single input and suppresses any text. Text is split into one input per character
 * by appendCharacters, and a keysym without text falls back to characterOf.
 */
#include "Platform/CX11KeyInput.h"
#include "Platform/CX11Library.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>

namespace qel::platform {

namespace {

// Keypad variants map to the same special keys as the main block; none tells callers the key is
// not special.
ESpecialKey specialKeyOf(KeySym sym)
{
    switch (sym) {
    case XK_Escape: return ESpecialKey::escape;
    case XK_Delete: case XK_KP_Delete: return ESpecialKey::forwardDelete;
    case XK_BackSpace: return ESpecialKey::backspace;
    case XK_Tab: case XK_ISO_Left_Tab: return ESpecialKey::tab;
    case XK_Return: return ESpecialKey::returnKey;
    case XK_KP_Enter: return ESpecialKey::keypadEnter;
    case XK_Home: case XK_KP_Home: return ESpecialKey::home;
    case XK_End: case XK_KP_End: return ESpecialKey::end;
    case XK_Page_Up: case XK_KP_Page_Up: return ESpecialKey::pageUp;
    case XK_Page_Down: case XK_KP_Page_Down: return ESpecialKey::pageDown;
    case XK_Left: case XK_KP_Left: return ESpecialKey::left;
    case XK_Right: case XK_KP_Right: return ESpecialKey::right;
    case XK_Up: case XK_KP_Up: return ESpecialKey::up;
    case XK_Down: case XK_KP_Down: return ESpecialKey::down;
    default: return ESpecialKey::none;
    }
}

// The character of a keysym: Latin-1 keysyms are their code, Unicode keysyms carry theirs; others (dead
// keys, modifiers, function keys) have none.
char32_t characterOf(KeySym sym)
{
    // Printable Latin-1 only: XK_a (0x61) gives 'a', while 0x7F and 0x80–0x9F fall through to give
    // no character.
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return char32_t(sym);
    // The keypad's characters (its digits while Num Lock is on).
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return char32_t(U'0' + (sym - XK_KP_0));
    switch (sym) {
    case XK_KP_Space: return U' ';
    case XK_KP_Multiply: return U'*';
    case XK_KP_Add: return U'+';
    case XK_KP_Separator: return U',';
    case XK_KP_Subtract: return U'-';
    case XK_KP_Decimal: return U'.';
    case XK_KP_Divide: return U'/';
    case XK_KP_Equal: return U'=';
    default: break;
    }
    // Unicode keysyms are 0x01000000 plus the code point, so 0x010020AC gives U+20AC.
    if ((sym & 0xFF000000UL) == 0x01000000UL) return char32_t(sym & 0x00FFFFFFUL);
    return 0;
}

// Decodes UTF-8 text into its characters (a broken sequence gives none).
void appendCharacters(const char* text, int length, const CKeyInput& modifiers, std::vector<CKeyInput>& out)
{
    for (int i = 0; i < length;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Continuation bytes from the lead byte: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3; a stray
        // 10xxxxxx byte or 0xF8 and above gives -1.
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A bad lead byte, or a sequence cut off by the end of the text, skips just one byte.
        if (more < 0 || i + more >= length) {
            ++i;
            continue;
        }
        char32_t code = more == 0 ? c : more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
        bool valid = true;
        for (int k = 1; valid && k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next >> 6) == 2;
            code = (code << 6) | (next & 0x3F);
        }
        // After a bad continuation only the lead byte is passed over, so the next byte is read
        // again as a possible lead.
        i += valid ? more + 1 : 1;
        // Control characters are not typed text (the special keys come by their keysyms).
        if (!valid || code < 0x20 || code == 0x7F) continue;
        CKeyInput key = modifiers;
        key.character = code;
        out.push_back(key);
    }
}

}  // namespace

void translateX11Key(void* keyEvent, void* inputContext, std::vector<CKeyInput>& out)
{
    // A copy, so Control can be cleared further down without changing the caller's event.
    XKeyEvent k = *static_cast<XKeyEvent*>(keyEvent);
    CKeyInput key;
    key.isCtrl = (k.state & ControlMask) != 0;
    key.isAlt = (k.state & Mod1Mask) != 0;
    key.isShift = (k.state & ShiftMask) != 0;
    KeySym sym = 0;
    if (inputContext != nullptr && !key.isCtrl && !key.isAlt) {
        char text[64];
        Status status = 0;
        int length = x11().Xutf8LookupString(static_cast<XIC>(inputContext), &k, text, sizeof text - 1, &sym, &status);
        std::string large;
        // On overflow, length holds the size needed; the second call fills a buffer that large,
        // and a non-empty large is then preferred as the text.
        if (status == XBufferOverflow) {
            large.resize(size_t(length) + 1);
            length = x11().Xutf8LookupString(static_cast<XIC>(inputContext), &k, large.data(), length, &sym, &status);
        }
        const bool hasSym = status == XLookupKeySym || status == XLookupBoth;
        const bool hasText = status == XLookupChars || status == XLookupBoth;
        if (hasSym) key.special = specialKeyOf(sym);
        // Checked before the text, so Return or Tab arrive as special keys even when the input
        // method also returns a control character for them.
        if (key.special != ESpecialKey::none) {
            out.push_back(key);
            return;
        }
        if (hasText) {
            appendCharacters(large.empty() ? text : large.data(), length, key, out);
            return;
        }
        // A keysym alone (a keypad key some input methods do not turn into text).
        if (hasSym && (key.character = characterOf(sym)) != 0) out.push_back(key);
        return;
    }
    // With Control the character is the key's own, not the control code.
    k.state &= ~unsigned(ControlMask);
    char text[8];
    x11().XLookupString(&k, text, sizeof text, &sym, nullptr);
    key.special = specialKeyOf(sym);
    // Only a non-special key gets a character; a key with neither appends nothing.
    if (key.special == ESpecialKey::none) key.character = characterOf(sym);
    if (key.special != ESpecialKey::none || key.character != 0) out.push_back(key);
}

}  // namespace qel::platform
