#pragma once
// The sound bank: one list of mono samples at 32000 Hz and an index of named,
// pitched stretches of it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

struct Recording {
    std::string name;
    float pitch = 0.0f;  // MIDI note number; 0 for unpitched hits
    uint64_t offset = 0;
    uint64_t length = 0;
};

class Bank {
public:
    // Entries must lie within the samples; the lookup by name is built here.
    Bank(std::vector<float> samples, std::vector<Recording> sounds);

    static Bank from_packed(std::span<const uint8_t> stream, std::string_view index);

    const std::vector<float> samples;
    const std::vector<Recording> sounds;
    const float rate = 32000.0f;

    // Positions in `sounds` of the entries with this exact name, in bank order.
    // Allocates nothing.
    std::span<const uint32_t> named(std::string_view name) const;

private:
    struct NameGroup {
        std::string name;
        std::vector<uint32_t> entries;
    };
    std::vector<NameGroup> groups_;
};

// The entries named `name`, byte for byte, in bank order.
std::vector<const Recording*> sounds_named(const Bank& bank, std::string_view name);

// Index lines that parse and fit within `sample_count` samples, in line order.
std::vector<Recording> parse_index(std::string_view text, uint64_t sample_count);

// The built-in bank, built on first request (thread-safe) and kept for the
// rest of the process.
const Bank& builtin_bank();

// The built-in data as linked into the program.
std::span<const uint8_t> builtin_pack();
std::string_view builtin_index();

}  // namespace korva
