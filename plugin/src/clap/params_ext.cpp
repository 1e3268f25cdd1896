// The parameters as CLAP has them, from the parameter table: the VST3 build's
// numeric ids in the same order, each value on the scale of scale.hpp.
#include <cstdio>
#include <string>

#include "extensions.hpp"
#include "plugin.hpp"
#include "scale.hpp"

namespace korva::clap {

namespace {

bool on_normalized_scale(const plugin::Param& p) { return !on_plain_scale(p.row()); }

uint32_t KORVA_CLAP_CALL param_count(const abi::Plugin*) { return static_cast<uint32_t>(plugin::PARAM_COUNT); }

bool KORVA_CLAP_CALL param_info(const abi::Plugin* p, uint32_t index, abi::ParamInfo* info) {
    if (info == nullptr || index >= plugin::PARAM_COUNT) return false;
    const plugin::ParamEntry entry = Instance::of(p).params().entries()[index];
    const plugin::Param& param = *entry.param;
    *info = abi::ParamInfo{};
    info->id = entry.hash;
    info->flags = abi::PARAM_IS_AUTOMATABLE;
    if (param.step_count() > 0) info->flags |= abi::PARAM_IS_STEPPED;
    if (param.kind() == plugin::ParamKind::choice) info->flags |= abi::PARAM_IS_ENUM;
    std::snprintf(info->name, sizeof info->name, "%.*s", static_cast<int>(param.name().size()), param.name().data());
    if (on_normalized_scale(param)) {
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = param.default_normalized();
    } else {
        info->min_value = param.min();
        info->max_value = param.max();
        info->default_value = param.default_plain();
    }
    return true;
}

bool KORVA_CLAP_CALL param_value(const abi::Plugin* p, abi::Id id, double* value) {
    if (value == nullptr) return false;
    const std::optional<double> v = Instance::of(p).host_value(id);
    if (!v) return false;
    *value = *v;
    return true;
}

bool KORVA_CLAP_CALL param_value_to_text(const abi::Plugin* p, abi::Id id, double value, char* text,
                                         uint32_t capacity) {
    const plugin::Param* param = Instance::of(p).params().by_hash(id);
    if (param == nullptr || text == nullptr || capacity == 0) return false;
    try {
        // The VST3 build's text, with the unit after it (a gain's " dB").
        const float plain = on_normalized_scale(*param) ? param->to_plain(static_cast<float>(value))
                                                        : param->constrain(static_cast<float>(value));
        const std::string shown = param->to_text(plain) + std::string(param->unit());
        std::snprintf(text, capacity, "%s", shown.c_str());
    } catch (...) {
        return false;
    }
    return true;
}

bool KORVA_CLAP_CALL param_text_to_value(const abi::Plugin* p, abi::Id id, const char* text, double* value) {
    const plugin::Param* param = Instance::of(p).params().by_hash(id);
    if (param == nullptr || text == nullptr || value == nullptr) return false;
    try {
        const std::optional<float> plain = param->from_text(text);
        if (!plain) return false;
        *value = on_normalized_scale(*param) ? param->to_normalized(*plain) : *plain;
    } catch (...) {
        return false;
    }
    return true;
}

void KORVA_CLAP_CALL param_flush(const abi::Plugin* p, const abi::InputEvents* in, const abi::OutputEvents* out) {
    Instance::of(p).flush(in, out);
}

}  // namespace

std::optional<double> Instance::host_value(uint32_t id) {
    const plugin::Param* param = params_.by_hash(id);
    if (param == nullptr) return std::nullopt;
    return on_normalized_scale(*param) ? param->normalized() : param->plain();
}

bool Instance::set_host_value(uint32_t id, double value) {
    plugin::Param* param = params_.by_hash(id);
    if (param == nullptr) return false;
    if (on_normalized_scale(*param)) {
        param->set_normalized(static_cast<float>(value));
    } else {
        param->set_plain(static_cast<float>(value));
    }
    return true;
}

// Values the host sets while the plug-in is not processing; the engine takes
// them at its next block, as it takes any other change. The editor's edits
// go out to the host.
void Instance::flush(const abi::InputEvents* in, const abi::OutputEvents* out) {
    edits_.drain(out);
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const abi::EventHeader* e = in->get(in, i);
        if (e == nullptr || e->space_id != abi::CORE_EVENT_SPACE || e->type != abi::EVENT_PARAM_VALUE) continue;
        if (e->size < sizeof(abi::ParamValueEvent)) continue;
        const auto* v = reinterpret_cast<const abi::ParamValueEvent*>(e);
        set_host_value(v->param_id, v->value);
    }
}

const abi::PluginParams PARAMS = {param_count,         param_info,          param_value,
                                  param_value_to_text, param_text_to_value, param_flush};

}  // namespace korva::clap
