#include "korva/bank.hpp"

#include <charconv>
#include <cstdlib>

#include "korva/pack.hpp"

extern "C" {
extern const uint8_t korva_bank_pack_begin[];
extern const uint8_t korva_bank_pack_end[];
extern const char korva_bank_index_begin[];
extern const char korva_bank_index_end[];
}

namespace korva {

namespace {

// Length of the UTF-8 white-space character at the start of s, or 0.
size_t white_space_at(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        const unsigned c1 = b(1), c2 = b(2);
        if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
        if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;                                         // U+2000-200A, 2028, 2029, 202F
        if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
        if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    }
    return 0;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0, start = 0;
    bool in_field = false;
    while (i < line.size()) {
        const size_t w = white_space_at(line.substr(i));
        if (w > 0) {
            if (in_field) fields.push_back(line.substr(start, i - start));
            in_field = false;
            i += w;
        } else {
            if (!in_field) start = i;
            in_field = true;
            ++i;
        }
    }
    if (in_field) fields.push_back(line.substr(start));
    return fields;
}

bool parse_u64(std::string_view f, uint64_t& out) {
    if (!f.empty() && f[0] == '+') f.remove_prefix(1);
    if (f.empty()) return false;
    for (char c : f)
        if (c < '0' || c > '9') return false;
    const auto r = std::from_chars(f.data(), f.data() + f.size(), out);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// A decimal number (one optional sign, fraction and exponent allowed), read
// straight into a float so that it is rounded once.
bool parse_pitch(std::string_view f, float& out) {
    std::string_view body = f;  // what from_chars reads: it takes a '-' but no '+'
    std::string_view digits = f;
    if (!f.empty() && f[0] == '+') {
        body.remove_prefix(1);
        digits.remove_prefix(1);
    } else if (!f.empty() && f[0] == '-') {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.')) return false;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == body.data() + body.size();
}

}  // namespace

std::vector<Recording> parse_index(std::string_view text, uint64_t sample_count) {
    std::vector<Recording> sounds;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;

        const auto fields = split_fields(line);
        if (fields.size() < 4) continue;
        Recording s;
        if (!parse_pitch(fields[1], s.pitch) || !parse_u64(fields[2], s.offset) || !parse_u64(fields[3], s.length))
            continue;
        if (s.offset > sample_count || s.length > sample_count - s.offset) continue;
        s.name = std::string(fields[0]);
        sounds.push_back(std::move(s));
    }
    return sounds;
}

Bank::Bank(std::vector<float> samples_in, std::vector<Recording> sounds_in)
    : samples(std::move(samples_in)), sounds(std::move(sounds_in)) {
    for (uint32_t i = 0; i < sounds.size(); ++i) {
        const Recording& s = sounds[i];
        if (s.offset > samples.size() || s.length > samples.size() - s.offset) std::abort();
        NameGroup* group = nullptr;
        for (NameGroup& g : groups_)
            if (g.name == s.name) group = &g;
        if (group == nullptr) group = &groups_.emplace_back(NameGroup{s.name, {}});
        group->entries.push_back(i);
    }
}

Bank Bank::from_packed(std::span<const uint8_t> stream, std::string_view index) {
    std::vector<float> samples = pack::unpack(stream);
    std::vector<Recording> sounds = parse_index(index, samples.size());
    return Bank(std::move(samples), std::move(sounds));
}

std::span<const uint32_t> Bank::named(std::string_view name) const {
    for (const NameGroup& g : groups_)
        if (g.name == name) return g.entries;
    return {};
}

std::vector<const Recording*> sounds_named(const Bank& bank, std::string_view name) {
    std::vector<const Recording*> out;
    for (uint32_t i : bank.named(name)) out.push_back(&bank.sounds[i]);
    return out;
}

std::span<const uint8_t> builtin_pack() {
    return {korva_bank_pack_begin, static_cast<size_t>(korva_bank_pack_end - korva_bank_pack_begin)};
}

std::string_view builtin_index() {
    return {korva_bank_index_begin, static_cast<size_t>(korva_bank_index_end - korva_bank_index_begin)};
}

// Never destroyed: a render thread a host left running when its process exits
// (without unloading the plug-in first) must not read a bank already freed.
const Bank& builtin_bank() {
    static const Bank& bank = *new Bank(Bank::from_packed(builtin_pack(), builtin_index()));
    return bank;
}

}  // namespace korva
