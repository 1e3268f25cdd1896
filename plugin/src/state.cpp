#include "state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "korva/product.hpp"

namespace korva::plugin {

namespace {

void read_gain(const nlohmann::json& member, const ParamRow& row, float& gain) {
    if (!member.is_number()) return;
    const double d = member.get<double>();
    if (std::isnan(d)) return;
    // Clamped as a double first: a float cannot hold every JSON number.
    gain = std::clamp(static_cast<float>(std::clamp(d, double(row.min), double(row.max))), row.min, row.max);
}

void read_integer(const nlohmann::json& member, const ParamRow& row, float& value) {
    const auto lo = static_cast<int64_t>(row.min), hi = static_cast<int64_t>(row.max);
    if (member.is_number_unsigned()) {
        value = static_cast<float>(std::min<uint64_t>(member.get<uint64_t>(), static_cast<uint64_t>(hi)));
        value = std::max(value, row.min);
    } else if (member.is_number_integer()) {
        value = static_cast<float>(std::clamp<int64_t>(member.get<int64_t>(), lo, hi));
    } else if (member.is_number_float()) {
        // A whole number written with a fraction or exponent (12.0, 1e3) is
        // still a whole number; 7.5 is not.
        const double d = member.get<double>();
        if (std::isfinite(d) && d == std::floor(d)) {
            value = static_cast<float>(std::clamp(d, double(lo), double(hi)));
        } else if (std::isinf(d)) {
            value = static_cast<float>(d > 0 ? hi : lo);
        }
    }
}

void read_choice(const nlohmann::json& member, const ParamRow& row, float& value) {
    if (!member.is_string()) return;
    const auto& id = member.get_ref<const std::string&>();
    for (uint32_t i = 0; i <= row.step_count(); ++i) {
        if (id == row.choices.id(i)) {
            value = static_cast<float>(i) + row.min;
            return;
        }
    }
}

// The rows in the order of their state keys (byte order).
std::array<const ParamRow*, PARAM_COUNT> rows_by_key() {
    std::array<const ParamRow*, PARAM_COUNT> rows{};
    for (size_t i = 0; i < PARAM_COUNT; ++i) rows[i] = &PARAM_TABLE[i];
    std::sort(rows.begin(), rows.end(), [](const ParamRow* a, const ParamRow* b) { return a->state_key < b->state_key; });
    return rows;
}

}  // namespace

std::string float_text(float value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc{} ? end : buf);
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> write_state(const ParamValues& values) {
    std::string text;
    text.reserve(160);
    text += R"({"version":")";
    text += korva::VERSION;
    text += R"(","params":{)";
    bool first = true;
    for (const ParamRow* row : rows_by_key()) {
        const float v = values[row->index];
        if (row->saved_unless_default && v == row->default_value) continue;
        if (!first) text += ',';
        first = false;
        text += '"';
        text += row->state_key;
        text += R"(":)";
        switch (row->kind) {
            case ParamKind::choice: {
                const float index = std::clamp(std::round(v), row->min, row->max) - row->min;
                text += '"';
                text += row->choices.id(static_cast<size_t>(index));
                text += '"';
                break;
            }
            case ParamKind::integer: text += std::to_string(static_cast<int64_t>(std::lround(v))); break;
            case ParamKind::gain:
                if (!std::isfinite(v)) return std::nullopt;
                text += float_text(v);
                break;
        }
    }
    text += R"(},"fields":{}})";
    return text;
}

std::optional<ParamValues> read_state(std::string_view text, const ParamValues& current) {
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto params = doc.find("params");
    if (params == doc.end() || !params->is_object()) return std::nullopt;

    ParamValues v = current;
    for (const ParamRow& row : PARAM_TABLE) {
        float& value = v[row.index];
        if (row.saved_unless_default) value = row.default_value;  // what a state without it means
        const auto member = params->find(std::string(row.state_key));
        if (member == params->end()) continue;
        switch (row.kind) {
            case ParamKind::choice: read_choice(*member, row, value); break;
            case ParamKind::integer: read_integer(*member, row, value); break;
            case ParamKind::gain: read_gain(*member, row, value); break;
        }
    }
    return v;
}

}  // namespace korva::plugin
