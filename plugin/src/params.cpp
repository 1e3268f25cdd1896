#include "params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "styles.hpp"

namespace korva::plugin {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A decimal float with an optional sign, nothing else around it.
std::optional<float> parse_float(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Out of range is still a number: a huge magnitude or one too close to 0.
    // The double reading tells which ("0.000...001" has no exponent to go
    // by); past the double range too, the exponent's sign does.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        double wide = 0.0;
        const auto wide_read = std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
        const size_t e = s.find_first_of("eE");
        const bool tiny = wide_read.ec == std::errc() ? std::fabs(wide) < 1.0
                                                      : e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        return s.front() == '-' ? -magnitude : magnitude;
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

// ---- conversions by kind ----

float gain_to_normalized(float gain) {
    const float g = std::clamp(gain, 0.0f, GAIN_MAX);
    return std::pow((g - 0.0f) / GAIN_MAX, GAIN_SKEW);
}

float normalized_to_gain(float normalized) {
    const float n = std::clamp(normalized, 0.0f, 1.0f);
    return GAIN_MAX * std::pow(n, 1.0f / GAIN_SKEW);
}

std::string gain_to_text(float gain) {
    if (!(gain >= MINUS_INFINITY_GAIN)) return "-inf";  // also NaN
    const float db = 20.0f * std::log10(gain);
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    if (ec != std::errc()) return "-inf";
    std::string text(buf, end);
    if (text == "-0.0") text = "0.0";
    return text;
}

std::optional<float> text_to_gain(std::string_view text) {
    std::string_view s = trim(text);
    while (!s.empty() && std::string_view(" dDbBfFsS").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    if (equals_ignore_case(s, "-in")) return 0.0f;
    const std::optional<float> db = parse_float(s);
    if (!db || std::isnan(*db)) return std::nullopt;
    const float gain = *db > -100.0f ? std::pow(10.0f, *db * 0.05f) : 0.0f;
    return std::clamp(gain, 0.0f, GAIN_MAX);
}

std::string style_to_text(size_t index) {
    return std::string(STYLES[std::min(index, STYLE_CHOICES - 1)].display_name);
}

std::optional<size_t> text_to_style(std::string_view text) {
    const std::string_view s = trim(text);
    for (size_t i = 0; i < STYLE_CHOICES; ++i)
        if (s == STYLES[i].display_name) return i;
    return std::nullopt;
}

std::string beat_to_text(int32_t beat) { return std::to_string(beat); }

std::optional<int32_t> text_to_beat(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Any integer beyond the range clamps to its end; no need to keep counting.
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t{1} << 40);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, BEAT_MIN, BEAT_MAX));
}

// ---- smoothing ----

void LinearSmoother::reset(float value) {
    current_ = value;
    target_ = value;
    step_size_ = 0.0f;
    steps_left_ = 0;
}

void LinearSmoother::set_target(float sample_rate, float target) {
    target_ = target;
    const uint32_t steps = static_cast<uint32_t>(
        std::clamp(std::round(sample_rate * GAIN_SMOOTHING_MS / 1000.0f), 0.0f, 4294967040.0f));
    if (steps == 0) {
        current_ = target;
        steps_left_ = 0;
        return;
    }
    steps_left_ = steps;
    step_size_ = (target_ - current_) / static_cast<float>(steps);
}

float LinearSmoother::next() {
    if (steps_left_ > 1) {
        current_ += step_size_;
        --steps_left_;
    } else if (steps_left_ == 1) {
        current_ = target_;
        steps_left_ = 0;
    }
    return current_;
}

// ---- Param ----

Param::Param(std::string_view name, ParamKind kind, float min, float max, float default_value,
             std::string_view unit)
    : name_(name), kind_(kind), min_(min), max_(max), default_(default_value), unit_(unit),
      value_(default_value), smoother_(default_value) {}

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

// ---- BeatParams ----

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
        list[i] = ParamEntry{PARAM_IDS[i], param_hash(PARAM_IDS[i]), &at(static_cast<ParamIndex>(i)), ""};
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
