/*
 * Converts between the UTF-8 used inside the plugin and the UTF-16 of VST3 strings. Both
 * directions go through single code points, and malformed input turns into U+FFFD instead of
 * failing the conversion. Lengths are bounded by the caller's capacity or unit limit.
 */
#include "strings.hpp"

#include <cstdint>

namespace korva::vst3 {

namespace {

// Decodes one character at `i`, moving `i` past it; broken bytes give U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + extra >= s.size()) {  // cut off in the middle of a character
        i = s.size();
        return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 from the lead, then gives (3 << 6)
    // | 0x29 = 0xE9.
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Stops on the offending byte without consuming it, as it may start the next
            // character: E2 82 41 gives U+FFFD, then "A".
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    // Surrogate values are no characters of their own, and to_utf16 would otherwise emit them as
    // unpaired units.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void to_utf16(std::string_view text, Steinberg::char16* out, size_t capacity) {
    if (capacity == 0) return;
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        const size_t units = cp >= 0x10000 ? 2 : 1;
        // The >= keeps one unit free for the terminator, and a pair that does not fit is dropped
        // whole. With a capacity of 3, one pair fits; with 2, it does not and the output is empty.
        if (n + units >= capacity) break;
        if (units == 1) {
            out[n++] = static_cast<Steinberg::char16>(cp);
        } else {
            // The 20 bits left after the subtraction are split into two halves of ten: U+1F600
            // leaves 0xF600, giving D83D and DE00.
            const char32_t v = cp - 0x10000;
            out[n++] = static_cast<Steinberg::char16>(0xD800 + (v >> 10));
            out[n++] = static_cast<Steinberg::char16>(0xDC00 + (v & 0x3FF));
        }
    }
    out[n] = 0;
}

std::string to_utf8(const Steinberg::char16* text, size_t max_units) {
    std::string out;
    if (text == nullptr) return out;
    // Ends at a zero unit or at `max_units`, so a full buffer without a terminator is not overrun.
    for (size_t i = 0; i < max_units && text[i] != 0; ++i) {
        char32_t cp = static_cast<uint16_t>(text[i]);
        // The bound keeps the look at the following unit inside the buffer. A high surrogate in
        // the last place falls through to the branch for lone surrogates.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < max_units) {
            const char32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low half, which has already been used. When the pair is broken, the
                // following unit is not skipped and is decoded by itself.
                ++i;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace korva::vst3
