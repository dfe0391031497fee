#pragma once

// What every fuzz target shares: the input cut into fields, and a check that stops the run with
// the broken property's name (libFuzzer then keeps the input as a reproducer).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// The fields of one input, separated by the byte 0x1E (record separator). The last field runs to
// the end of the input; a missing field is empty.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::string_view next() {
        const std::size_t at = rest_.find(kSeparator);
        const std::string_view field = rest_.substr(0, at);
        rest_ = at == std::string_view::npos ? std::string_view() : rest_.substr(at + 1);
        return field;
    }
    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

    static constexpr char kSeparator = '\x1e';

private:
    std::string_view rest_;
};

// Bytes as a C string literal would spell them, for the report of a broken property.
inline std::string printable(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0x0f]);
        }
    }
    return text;
}

inline void require(bool holds, const char* property, std::string_view detail = {}) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n  \"%s\"\n", property, printable(detail).c_str());
        std::abort();
    }
}

}  // namespace velmora::fuzz
