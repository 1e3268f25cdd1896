// The audio ports and their two configurations, and the note ports.
#include <cstdio>
#include <cstring>

#include "extensions.hpp"
#include "plugin.hpp"

namespace korva::clap {

namespace {

void copy_name(char (&to)[abi::NAME_SIZE], std::string_view from) {
    std::snprintf(to, sizeof to, "%.*s", static_cast<int>(from.size()), from.data());
}

// --- audio ports -----------------------------------------------------------------

uint32_t KORVA_CLAP_CALL audio_port_count(const abi::Plugin* p, bool is_input) {
    return is_input ? 0 : Instance::of(p).output_port_count();
}

bool KORVA_CLAP_CALL audio_port_get(const abi::Plugin* p, uint32_t index, bool is_input, abi::AudioPortInfo* info) {
    const Instance& self = Instance::of(p);
    if (is_input || info == nullptr || index >= self.output_port_count()) return false;
    *info = abi::AudioPortInfo{};
    info->id = index;
    info->channel_count = 2;
    info->port_type = abi::PORT_STEREO;
    info->in_place_pair = abi::INVALID_ID;
    if (index == 0) {
        info->flags = abi::AUDIO_PORT_IS_MAIN;
        copy_name(info->name, self.layout() == Layout::mix_and_stems ? "Mix" : "Output");
    } else {
        copy_name(info->name, STEM_NAMES[index - 1]);
    }
    return true;
}

// --- configurations ------------------------------------------------------------------

struct ConfigRow {
    Layout layout;
    const char* name;
    uint32_t outputs;
};

// In order of preference: the first is the default.
constexpr ConfigRow CONFIGS[] = {
    {Layout::mix_and_stems, "Mix and stems", 1 + STEM_PORTS},
    {Layout::stereo, "Stereo", 1},
};
constexpr uint32_t CONFIG_COUNT = sizeof CONFIGS / sizeof CONFIGS[0];

uint32_t KORVA_CLAP_CALL config_count(const abi::Plugin*) { return CONFIG_COUNT; }

bool KORVA_CLAP_CALL config_get(const abi::Plugin*, uint32_t index, abi::AudioPortsConfig* config) {
    if (config == nullptr || index >= CONFIG_COUNT) return false;
    *config = abi::AudioPortsConfig{};
    config->id = index;
    copy_name(config->name, CONFIGS[index].name);
    config->output_port_count = CONFIGS[index].outputs;
    config->has_main_output = true;
    config->main_output_channel_count = 2;
    config->main_output_port_type = abi::PORT_STEREO;
    return true;
}

bool KORVA_CLAP_CALL config_select(const abi::Plugin* p, abi::Id id) {
    if (id >= CONFIG_COUNT) return false;
    return Instance::of(p).select_layout(CONFIGS[id].layout);
}

// --- note ports ------------------------------------------------------------------------

uint32_t KORVA_CLAP_CALL note_port_count(const abi::Plugin*, bool) { return 1; }

bool KORVA_CLAP_CALL note_port_get(const abi::Plugin*, uint32_t index, bool is_input, abi::NotePortInfo* info) {
    if (info == nullptr || index != 0) return false;
    *info = abi::NotePortInfo{};
    info->id = 0;
    info->supported_dialects = abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI;
    // Keys in either dialect; the loop's notes out as MIDI, as the VST3 build sends them.
    info->preferred_dialect = is_input ? abi::NOTE_DIALECT_CLAP : abi::NOTE_DIALECT_MIDI;
    copy_name(info->name, is_input ? "Note Input" : "Notes Out");
    return true;
}

}  // namespace

bool Instance::select_layout(Layout layout) {
    check_main_thread("audio-ports-config select");
    // Only while deactivated: the buffers of a running activation are laid out already.
    if (active_) return false;
    layout_ = layout;
    return true;
}

const abi::PluginAudioPorts AUDIO_PORTS = {audio_port_count, audio_port_get};
const abi::PluginAudioPortsConfig AUDIO_PORTS_CONFIG = {config_count, config_get, config_select};
const abi::PluginNotePorts NOTE_PORTS = {note_port_count, note_port_get};

}  // namespace korva::clap
