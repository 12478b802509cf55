// A compiled-scheme encoder written from the format description, independent of the scheme compiler: plain
// and deferred nodes over one string table, the finished scheme, and the size-prefixed form an embedded
// resource stores.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// An embedded resource's data: u32 size, then the bytes.
inline Bytes sizePrefixed(const Bytes& data) {
    Bytes out(4 + data.size());
    for (size_t i = 0; i < 4; ++i) out[i] = uint8_t(data.size() >> (8 * i));
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

struct Child {
    std::string tag;
    std::string name;
    Bytes node;
};

class Scheme {
public:
    // The index of the text in the string table, added on first use.
    uint16_t s(const std::string& text) {
        auto found = index.find(text);
        if (found != index.end()) return found->second;
        strings.push_back(text);
        return index[text] = uint16_t(strings.size() - 1);
    }
    Bytes plain(const std::vector<std::pair<std::string, std::string>>& attrs, const std::vector<Child>& children) {
        Bytes out{0};
        put16(out, uint32_t(attrs.size()));
        for (const auto& [name, value] : attrs) {
            put16(out, s(name));
            put16(out, s(value));
        }
        put16(out, uint32_t(children.size()));
        for (const Child& child : children) {
            put16(out, s(child.tag));
            put16(out, s(child.name));
            append(out, child.node);
        }
        return out;
    }
    Bytes deferred(const std::string& rootTag, const Bytes& body) {
        Bytes out{1};
        put16(out, s(rootTag));
        put32(out, uint32_t(4 + body.size()));
        put32(out, 0);
        append(out, body);
        return out;
    }
    // Header, string block, skipped word, root node.
    Bytes finish(const Bytes& root) {
        Bytes offsets, text;
        for (const std::string& t : strings) {
            put32(offsets, uint32_t(4 * strings.size() + text.size()));
            text.insert(text.end(), t.begin(), t.end());
            text.push_back(0);
        }
        Bytes out;
        put32(out, uint32_t(strings.size()));
        put32(out, uint32_t(offsets.size() + text.size()));
        append(out, offsets);
        append(out, text);
        put32(out, 0);
        append(out, root);
        return out;
    }

private:
    std::vector<std::string> strings{""};
    std::map<std::string, uint16_t> index{{"", 0}};
};

}  // namespace qel::testing
