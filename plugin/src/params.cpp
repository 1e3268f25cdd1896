#include "params.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korva::plugin {

Param::Param(const ParamRow& row)
    : row_(row), value_(row.default_value), smoother_(row.default_value, row.smoothing_ms) {}

float Param::constrain(float plain) const noexcept {
    if (std::isnan(plain)) return row_.default_value;
    if (row_.kind != ParamKind::gain) plain = std::round(plain);
    return std::clamp(plain, row_.min, row_.max);
}

void Param::set_plain(float plain) noexcept {
    // constrain would turn NaN into the default; returning here keeps the current value instead.
    if (std::isnan(plain)) return;
    // Relaxed order is enough because the value stands alone and publishes no other data.
    value_.store(constrain(plain), std::memory_order_relaxed);
}

void Param::set_normalized(float normalized) noexcept {
    // Checked before to_plain, which would answer NaN with the default and so overwrite the
    // current value.
    if (std::isnan(normalized)) return;
    set_plain(to_plain(normalized));
}

float Param::to_normalized(float plain) const noexcept {
    if (row_.kind == ParamKind::gain) return gain_to_normalized(plain);
    const float p = constrain(plain);
    return (p - row_.min) / (row_.max - row_.min);
}

float Param::to_plain(float normalized) const noexcept {
    if (std::isnan(normalized)) return row_.default_value;
    if (row_.kind == ParamKind::gain) return normalized_to_gain(normalized);
    const float n = std::clamp(normalized, 0.0f, 1.0f);
    return std::round(n * (row_.max - row_.min)) + row_.min;
}

std::string Param::to_text(float plain) const {
    switch (row_.kind) {
        case ParamKind::choice:
            return std::string(row_.choices.name(static_cast<size_t>(constrain(plain) - row_.min)));
        case ParamKind::integer: return integer_to_text(static_cast<int64_t>(constrain(plain)));
        case ParamKind::gain: break;
    }
    return gain_to_text(plain);
}

std::optional<float> Param::from_text(std::string_view text) const {
    switch (row_.kind) {
        case ParamKind::choice: {
            const auto index = text_to_choice(text, row_.choices.name, row_.step_count() + 1);
            if (!index) return std::nullopt;
            return static_cast<float>(*index) + row_.min;
        }
        case ParamKind::integer: {
            const auto n = text_to_integer(text, static_cast<int64_t>(row_.min), static_cast<int64_t>(row_.max));
            if (!n) return std::nullopt;
            return static_cast<float>(*n);
        }
        case ParamKind::gain: break;
    }
    const auto gain = text_to_gain(text);
    if (!gain) return std::nullopt;
    return std::clamp(*gain, row_.min, row_.max);
}

Param gain_param(std::string_view name) { return Param(gain_row(ParamIndex::drums, "", name)); }

namespace {
template <size_t... I>
std::array<Param, PARAM_COUNT> make_params(std::index_sequence<I...>) {
    return {Param(PARAM_TABLE[I])...};
}
}  // namespace

BeatParams::BeatParams() : params_(make_params(std::make_index_sequence<PARAM_COUNT>{})) {}

std::array<ParamEntry, PARAM_COUNT> BeatParams::entries() {
    std::array<ParamEntry, PARAM_COUNT> list{};
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamRow& row = PARAM_TABLE[i];
        list[i] = ParamEntry{row.id, row.hash(), &params_[i], "", row.index};
    }
    return list;
}

std::optional<ParamIndex> BeatParams::index_of(uint32_t hash) const {
    for (const ParamRow& row : PARAM_TABLE)
        if (row.hash() == hash) return row.index;
    return std::nullopt;
}

Param* BeatParams::by_hash(uint32_t hash) {
    const auto index = index_of(hash);
    return index ? &at(*index) : nullptr;
}

Param* BeatParams::by_id(std::string_view id) {
    for (const ParamRow& row : PARAM_TABLE)
        if (row.id == id) return &at(row.index);
    return nullptr;
}

bool BeatParams::set_plain(uint32_t hash, float plain) noexcept {
    Param* p = by_hash(hash);
    if (p) p->set_plain(plain);
    // True means the id is known, not that the value changed; NaN for a known id also returns
    // true.
    return p != nullptr;
}

bool BeatParams::set_normalized(uint32_t hash, float normalized) noexcept {
    Param* p = by_hash(hash);
    if (p) p->set_normalized(normalized);
    return p != nullptr;
}

ParamValues BeatParams::values() const {
    ParamValues v;
    for (size_t i = 0; i < PARAM_COUNT; ++i) v.plain[i] = params_[i].plain();
    return v;
}

void BeatParams::set_values(const ParamValues& values) noexcept {
    for (size_t i = 0; i < PARAM_COUNT; ++i) params_[i].set_plain(values.plain[i]);
}

uint64_t BeatParams::style_index() const noexcept { return static_cast<uint64_t>(at(ParamIndex::style).plain()); }

uint32_t BeatParams::beat_number() const noexcept { return static_cast<uint32_t>(at(ParamIndex::beat).plain()); }

uint8_t BeatParams::key_choice() const noexcept { return static_cast<uint8_t>(at(ParamIndex::key).plain()); }

std::array<Param*, STEM_COUNT> BeatParams::gains() {
    std::array<Param*, STEM_COUNT> list{};
    for (size_t k = 0; k < STEM_COUNT; ++k) list[k] = &at(STEM_GAINS[k]);
    return list;
}

void BeatParams::prepare_smoothers(float sample_rate) noexcept {
    smoother_rate_ = sample_rate;
    for (Param& p : params_)
        if (p.row().smoothing_ms > 0.0f) p.smoother().reset(p.plain());
}

void BeatParams::update_smoother_targets() noexcept {
    for (Param& p : params_) {
        if (p.row().smoothing_ms <= 0.0f) continue;
        const float value = p.plain();
        if (value != p.smoother().target()) p.smoother().set_target(smoother_rate_, value);
    }
}

}  // namespace korva::plugin
