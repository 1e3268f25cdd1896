#include "korva/harmony.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace korva {

namespace {

const ChordRow& row_at(size_t row) {
    if (row >= CHORD_TABLE.size()) std::abort();
    return CHORD_TABLE[row];
}

int32_t pitch_class(int32_t v) { return ((v % 12) + 12) % 12; }

// IEEE total order, so that sorting is well defined for every value.
bool total_less(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    ia ^= static_cast<int32_t>(static_cast<uint32_t>(ia >> 31) >> 1);
    ib ^= static_cast<int32_t>(static_cast<uint32_t>(ib >> 31) >> 1);
    return ia < ib;
}

}  // namespace

std::array<float, 4> chord_pitches(size_t row, int32_t transpose) {
    const ChordRow& r = row_at(row);
    std::array<float, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(64 + transpose + r.tones[i]);
    return out;
}

std::string_view chord_suffix(std::string_view name) {
    size_t i = 0;
    while (i < name.size() && std::strchr("ABCDEFG", name[i]) != nullptr && name[i] != '\0') ++i;
    return name.substr(i);
}

std::string chord_label(size_t row, int32_t transpose) {
    const ChordRow& r = row_at(row);
    std::string out(NOTE_NAMES[pitch_class(transpose + r.root + 4)]);
    out += chord_suffix(r.name);
    return out;
}

std::string chord_text(const std::array<uint8_t, 4>& rows, int32_t transpose) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += " \xC2\xB7 ";
        out += chord_label(rows[i], transpose);
    }
    return out;
}

std::string key_text(int32_t transpose) { return std::string(NOTE_NAMES[key_tonic(transpose)]) + " minor"; }

size_t key_tonic(int32_t transpose) { return static_cast<size_t>(pitch_class(transpose + 4)); }

std::string key_name(MinorKey key) { return std::string(NOTE_NAMES[key.tonic % KEY_COUNT]) + " minor"; }

std::optional<MinorKey> find_key(std::string_view name) {
    for (uint8_t k = 0; k < KEY_COUNT; ++k)
        if (name == key_name(MinorKey{k})) return MinorKey{k};
    return std::nullopt;
}

int32_t transpose_for_key(MinorKey key, int32_t lo, int32_t hi) {
    // Twice the distance from the middle, so that half-way middles stay integers;
    // ascending, so the lower of two equally near transposes wins.
    int32_t best = 0;
    int32_t best_distance = INT32_MAX;
    for (int32_t t = lo - 12; t <= hi + 12; ++t) {
        if (key_tonic(t) != key.tonic % KEY_COUNT) continue;
        const int32_t distance = std::abs(2 * t - (lo + hi));
        if (distance < best_distance) {
            best = t;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<float> lead_voices(const std::vector<float>& previous, const std::vector<float>& targets) {
    if (targets.empty()) std::abort();
    static constexpr float OCTAVES[] = {-36.0f, -24.0f, -12.0f, 0.0f, 12.0f, 24.0f};
    std::vector<float> out;
    out.reserve(previous.size());
    for (float p : previous) {
        float best = targets[0] + OCTAVES[0];
        float best_dist = std::fabs(best - p);
        for (float c : targets) {
            for (float o : OCTAVES) {
                const float cand = c + o;
                const float dist = std::fabs(cand - p);
                if (dist < best_dist) {
                    best = cand;
                    best_dist = dist;
                }
            }
        }
        out.push_back(best);
    }
    return out;
}

Voicing voice_bar(const Voicing& previous, size_t row, int32_t transpose) {
    const auto pitches = chord_pitches(row, transpose);
    const std::vector<float> targets(pitches.begin(), pitches.end());
    std::vector<float> led = lead_voices(previous, targets);
    std::sort(led.begin(), led.end(), total_less);
    led.erase(std::unique(led.begin(), led.end()), led.end());

    Voicing v;
    if (led.size() < 3) {
        for (size_t i = 0; i < 3; ++i) v.push_back(targets[i] > 74.0f ? targets[i] - 12.0f : targets[i]);
    } else {
        v = std::move(led);
    }
    float sum = 0.0f;
    for (float x : v) sum += x;
    if (sum / 3.0f > 73.0f)
        for (float& x : v) x -= 12.0f;
    if (v[0] < 55.0f)
        for (float& x : v) x += 12.0f;
    return v;
}

}  // namespace korva
