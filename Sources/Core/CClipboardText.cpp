#include "Core/CClipboardText.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CArray.h"
#include "Platform/CClipboard.h"

namespace qel {

namespace {

enum class CTextKind { none, utf16, utf8, plain };

CTextKind kindOf(const std::string& type)
{
    if (type == kClipboardUtf16Type)
        return CTextKind::utf16;
    if (type == kClipboardUtf8Type)
        return CTextKind::utf8;
    if (type == kClipboardPlainType)
        return CTextKind::plain;
    return CTextKind::none;
}

void decodeUtf16(const std::string& bytes, CString& text)
{
    const size_t count = bytes.size() / 2;
    std::vector<char32_t> units(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        // Native byte order, as the system clipboard hands UTF-16 over.
        uint16_t unit;
        std::memcpy(&unit, bytes.data() + 2 * i, 2);
        units[i] = unit;
    }
    bool wide = false;
    for (size_t i = 0; i < count; ++i)
        wide = wide || units[i] > 255;
    if (wide) {
        text.assignWide(units.data());
        return;
    }
    text = CString();
    for (size_t i = 0; i < count && units[i] != 0; ++i)
        text.appendChar(char(units[i]));
}

}  // namespace

void getClipboardText(CString& text)
{
    text = CString();
    std::vector<platform::CClipboardItem> items;
    if (!platform::clipboardService().readItems(items))
        return;
    for (const platform::CClipboardItem& item : items) {
        for (const platform::CClipboardFlavor& flavor : item.flavors) {
            switch (kindOf(flavor.type)) {
            case CTextKind::utf16:
                decodeUtf16(flavor.bytes, text);
                return;
            case CTextKind::utf8:
                text.assignUtf8(flavor.bytes.data(), int(flavor.bytes.size()));
                return;
            case CTextKind::plain:
                text = CString();
                for (char c : flavor.bytes)
                    text.appendChar(c);
                return;
            case CTextKind::none:
                break;
            }
        }
    }
}

void setClipboardText(const CString& text)
{
    const CByteArray utf8 = text.toUtf8();
    platform::CClipboardItem item;
    item.flavors.push_back(platform::CClipboardFlavor{
        kClipboardUtf8Type, std::string(reinterpret_cast<const char*>(utf8.items()), size_t(utf8.capacity() - 1))});
    platform::clipboardService().replaceItems(std::vector<platform::CClipboardItem>{item});
}

}  // namespace qel
