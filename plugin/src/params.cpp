#include "params.hpp"

#include <algorithm>
#include <cmath>

namespace korva::plugin {

Param::Param(std::string_view name, ParamKind kind, float min, float max, float default_value, std::string_view unit)
    : name_(name),
      kind_(kind),
      min_(min),
      max_(max),
      default_(default_value),
      unit_(unit),
      value_(default_value),
      smoother_(default_value) {}

uint32_t Param::step_count() const {
    switch (kind_) {
        case ParamKind::choice:
        case ParamKind::integer: return static_cast<uint32_t>(max_ - min_);
        case ParamKind::gain: break;
    }
    return 0;
}

float Param::constrain(float plain) const noexcept {
    if (std::isnan(plain)) return default_;
    if (kind_ != ParamKind::gain) plain = std::round(plain);
    return std::clamp(plain, min_, max_);
}

void Param::set_plain(float plain) noexcept {
    if (std::isnan(plain)) return;
    value_.store(constrain(plain), std::memory_order_relaxed);
}

void Param::set_normalized(float normalized) noexcept {
    if (std::isnan(normalized)) return;
    set_plain(to_plain(normalized));
}

float Param::to_normalized(float plain) const noexcept {
    if (kind_ == ParamKind::gain) return gain_to_normalized(plain);
    const float p = constrain(plain);
    return (p - min_) / (max_ - min_);
}

float Param::to_plain(float normalized) const noexcept {
    if (std::isnan(normalized)) return default_;
    if (kind_ == ParamKind::gain) return normalized_to_gain(normalized);
    const float n = std::clamp(normalized, 0.0f, 1.0f);
    return std::round(n * (max_ - min_)) + min_;
}

std::string Param::to_text(float plain) const {
    switch (kind_) {
        case ParamKind::choice: return style_to_text(static_cast<size_t>(constrain(plain)));
        case ParamKind::integer: return beat_to_text(static_cast<int32_t>(constrain(plain)));
        case ParamKind::gain: break;
    }
    return gain_to_text(plain);
}

std::optional<float> Param::from_text(std::string_view text) const {
    switch (kind_) {
        case ParamKind::choice: {
            const auto index = text_to_style(text);
            if (!index) return std::nullopt;
            return static_cast<float>(*index);
        }
        case ParamKind::integer: {
            const auto beat = text_to_beat(text);
            if (!beat) return std::nullopt;
            return static_cast<float>(*beat);
        }
        case ParamKind::gain: break;
    }
    return text_to_gain(text);
}

Param gain_param(std::string_view name) { return Param(name, ParamKind::gain, 0.0f, GAIN_MAX, 1.0f, " dB"); }

BeatParams::BeatParams()
    : sound("Sound", ParamKind::choice, 0.0f, static_cast<float>(STYLE_CHOICES - 1), 0.0f, ""),
      beat("Beat number", ParamKind::integer, static_cast<float>(BEAT_MIN), static_cast<float>(BEAT_MAX), 1.0f, ""),
      drums(gain_param("Drums")),
      bass(gain_param("Bass")),
      music(gain_param("Music")),
      voice(gain_param("Voice")) {}

std::array<ParamEntry, PARAM_COUNT> BeatParams::entries() {
    std::array<ParamEntry, PARAM_COUNT> list{};
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        list[i] = ParamEntry{PARAM_IDS[i], param_hash(PARAM_IDS[i]), &at(static_cast<ParamIndex>(i)), "",
                             static_cast<ParamIndex>(i)};
    return list;
}

Param& BeatParams::at(ParamIndex index) {
    switch (index) {
        case ParamIndex::sound: return sound;
        case ParamIndex::beat: return beat;
        case ParamIndex::drums: return drums;
        case ParamIndex::bass: return bass;
        case ParamIndex::music: return music;
        case ParamIndex::voice: break;
    }
    return voice;
}

Param* BeatParams::by_hash(uint32_t hash) {
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        if (param_hash(PARAM_IDS[i]) == hash) return &at(static_cast<ParamIndex>(i));
    return nullptr;
}

Param* BeatParams::by_id(std::string_view id) {
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        if (PARAM_IDS[i] == id) return &at(static_cast<ParamIndex>(i));
    return nullptr;
}

bool BeatParams::set_plain(uint32_t hash, float plain) noexcept {
    Param* p = by_hash(hash);
    if (p) p->set_plain(plain);
    return p != nullptr;
}

bool BeatParams::set_normalized(uint32_t hash, float normalized) noexcept {
    Param* p = by_hash(hash);
    if (p) p->set_normalized(normalized);
    return p != nullptr;
}

uint64_t BeatParams::style_index() const noexcept { return static_cast<uint64_t>(sound.plain()); }

uint32_t BeatParams::beat_number() const noexcept { return static_cast<uint32_t>(beat.plain()); }

void BeatParams::prepare_smoothers(float sample_rate) noexcept {
    smoother_rate_ = sample_rate;
    for (Param* g : gains()) g->smoother().reset(g->plain());
}

void BeatParams::update_smoother_targets() noexcept {
    for (Param* g : gains()) {
        const float value = g->plain();
        if (value != g->smoother().target()) g->smoother().set_target(smoother_rate_, value);
    }
}

}  // namespace korva::plugin
