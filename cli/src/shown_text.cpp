#include "shown_text.hpp"

#include <cstdint>
#include <cstdio>

namespace korva::cli {

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point, or 0.
size_t utf8_length(std::string_view text, size_t i, uint32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

std::string hex_escape(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = utf8_length(text, i, code);
        if (n == 0) {
            out += hex_escape(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (code == '\n')
            out += "\\n";
        else if (code == '\t')
            out += "\\t";
        else if (code < 0x20 || code == 0x7F)
            out += hex_escape(static_cast<unsigned char>(code));
        else if (code >= 0x80 && code <= 0x9F)
            for (size_t k = 0; k < n; ++k) out += hex_escape(static_cast<unsigned char>(text[i + k]));
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string quoted_input(std::string_view text) {
    constexpr size_t SHOWN = 40;
    size_t cut = 0, chars = 0;
    while (cut < text.size() && chars < SHOWN) {
        uint32_t code = 0;
        const size_t n = utf8_length(text, cut, code);
        cut += n == 0 ? 1 : n;
        ++chars;
    }
    std::string out(1, '"');
    out.append(text.substr(0, cut));
    if (cut < text.size()) out += "...";
    out += '"';
    return out;
}

}  // namespace korva::cli
