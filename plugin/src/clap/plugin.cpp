#include "plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "extensions.hpp"
#include "identity.hpp"

namespace korva::clap {

namespace {

// Both first channels of an output port, or none.
bool stereo_channels(const abi::Process& process, uint32_t port, float* (&out)[2]) {
    if (port >= process.audio_outputs_count || process.audio_outputs == nullptr) return false;
    const abi::AudioBuffer& b = process.audio_outputs[port];
    if (b.channel_count < 2 || b.data32 == nullptr || b.data32[0] == nullptr || b.data32[1] == nullptr) return false;
    out[0] = b.data32[0];
    out[1] = b.data32[1];
    return true;
}

// Outputs start silent: the engine leaves a stem output untouched while the
// loop does not sound.
void clear_outputs(const abi::Process& process) {
    if (process.audio_outputs == nullptr) return;
    for (uint32_t port = 0; port < process.audio_outputs_count; ++port) {
        abi::AudioBuffer& b = process.audio_outputs[port];
        b.constant_mask = 0;
        if (b.data32 == nullptr) continue;
        for (uint32_t ch = 0; ch < b.channel_count; ++ch)
            if (b.data32[ch] != nullptr) std::memset(b.data32[ch], 0, sizeof(float) * process.frames_count);
    }
}

double fixed_point(int64_t v) { return static_cast<double>(v) / static_cast<double>(abi::FIXED_POINT_ONE); }

// The song position in samples from the seconds timeline when the host gives
// it, else from the beats and the tempo.
plugin::Transport read_transport(const abi::TransportEvent* t, double sample_rate) {
    plugin::Transport out;
    if (t == nullptr) return out;
    out.playing = (t->flags & abi::TRANSPORT_IS_PLAYING) != 0;
    if (t->flags & abi::TRANSPORT_HAS_TEMPO) out.tempo = t->tempo;
    std::optional<double> seconds, beats;
    if (t->flags & abi::TRANSPORT_HAS_SECONDS_TIMELINE) seconds = fixed_point(t->song_pos_seconds);
    if (t->flags & abi::TRANSPORT_HAS_BEATS_TIMELINE) beats = fixed_point(t->song_pos_beats);
    out.position = plugin::host_position(std::nullopt, seconds, beats, out.tempo, sample_rate);
    return out;
}

// --- the plug-in calls, from the host's C side -------------------------------

bool KORVA_CLAP_CALL plugin_init(const abi::Plugin* p) { return Instance::of(p).init(); }

void KORVA_CLAP_CALL plugin_destroy(const abi::Plugin* p) {
    Instance* self = &Instance::of(p);
    self->check_main_thread("destroy");
    delete self;
}

bool KORVA_CLAP_CALL plugin_activate(const abi::Plugin* p, double sample_rate, uint32_t, uint32_t max_frames) {
    return Instance::of(p).activate(sample_rate, max_frames);
}

void KORVA_CLAP_CALL plugin_deactivate(const abi::Plugin* p) { Instance::of(p).deactivate(); }

bool KORVA_CLAP_CALL plugin_start_processing(const abi::Plugin* p) {
    Instance::of(p).start_processing();
    return true;
}

void KORVA_CLAP_CALL plugin_stop_processing(const abi::Plugin*) {}

void KORVA_CLAP_CALL plugin_reset(const abi::Plugin* p) { Instance::of(p).reset(); }

abi::ProcessStatus KORVA_CLAP_CALL plugin_process(const abi::Plugin* p, const abi::Process* process) {
    if (process == nullptr) return abi::PROCESS_ERROR;
    return Instance::of(p).process(*process);
}

const void* KORVA_CLAP_CALL plugin_extension(const abi::Plugin* p, const char* id) {
    return id == nullptr ? nullptr : Instance::of(p).extension(id);
}

void KORVA_CLAP_CALL plugin_on_main_thread(const abi::Plugin*) {}

// --- the small extensions ------------------------------------------------------

uint32_t KORVA_CLAP_CALL latency_get(const abi::Plugin*) { return 0; }

const abi::PluginLatency LATENCY = {latency_get};

// Loops render in the background, so a host may run the plug-in on a thread
// that is not hard real time (and offline, it waits for them anyway).
bool KORVA_CLAP_CALL render_hard_realtime(const abi::Plugin*) { return false; }

bool KORVA_CLAP_CALL render_set(const abi::Plugin* p, abi::RenderMode mode) {
    if (mode != abi::RENDER_REALTIME && mode != abi::RENDER_OFFLINE) return false;
    Instance::of(p).set_offline(mode == abi::RENDER_OFFLINE);
    return true;
}

const abi::PluginRender RENDER = {render_hard_realtime, render_set};

template <class T>
const T* host_extension(const abi::Host* host, const char* id) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

}  // namespace

Instance::Instance(const abi::Host* host)
    : plugin_{&DESCRIPTOR,           this,           plugin_init,      plugin_destroy,
              plugin_activate,       plugin_deactivate, plugin_start_processing, plugin_stop_processing,
              plugin_reset,          plugin_process, plugin_extension, plugin_on_main_thread},
      host_(host),
      engine_(std::make_unique<plugin::PlaybackEngine>()),
      params_(engine_->params()),
      slicer_(params_, *engine_),
      edits_(params_, &Instance::request_flush, this) {}

bool Instance::init() {
    // The host's services may be asked for from here on, not earlier.
    services_.log = host_extension<abi::HostLog>(host_, abi::EXT_LOG);
    services_.thread_check = host_extension<abi::HostThreadCheck>(host_, abi::EXT_THREAD_CHECK);
    services_.params = host_extension<abi::HostParams>(host_, abi::EXT_PARAMS);
    services_.state = host_extension<abi::HostState>(host_, abi::EXT_STATE);
    services_.note_ports = host_extension<abi::HostNotePorts>(host_, abi::EXT_NOTE_PORTS);
    services_.timers = host_extension<abi::HostTimerSupport>(host_, abi::EXT_TIMER_SUPPORT);
    services_.fds = host_extension<abi::HostPosixFdSupport>(host_, abi::EXT_POSIX_FD_SUPPORT);
    check_main_thread("init");
    // "Notes Out" speaks MIDI, unless the host takes only CLAP note events.
    if (services_.note_ports != nullptr && services_.note_ports->supported_dialects != nullptr) {
        const uint32_t dialects = services_.note_ports->supported_dialects(host_);
        notes_as_midi_ = (dialects & abi::NOTE_DIALECT_MIDI) != 0 || (dialects & abi::NOTE_DIALECT_CLAP) == 0;
    }
    return true;
}

void Instance::log(abi::LogSeverity severity, const char* message) const {
    if (services_.log != nullptr && services_.log->log != nullptr) services_.log->log(host_, severity, message);
}

void Instance::check_main_thread([[maybe_unused]] const char* call) const {
#ifndef NDEBUG
    const abi::HostThreadCheck* tc = services_.thread_check;
    if (tc == nullptr || tc->is_main_thread == nullptr || tc->is_main_thread(host_)) return;
    char message[128];
    std::snprintf(message, sizeof message, "Korva-Lu: %s called off the main thread", call);
    log(abi::LOG_HOST_MISBEHAVING, message);
#endif
}

void Instance::check_audio_thread([[maybe_unused]] const char* call) const {
#ifndef NDEBUG
    const abi::HostThreadCheck* tc = services_.thread_check;
    if (tc == nullptr || tc->is_audio_thread == nullptr || tc->is_audio_thread(host_)) return;
    char message[128];
    std::snprintf(message, sizeof message, "Korva-Lu: %s called off the audio thread", call);
    log(abi::LOG_HOST_MISBEHAVING, message);
#endif
}

bool Instance::activate(double sample_rate, uint32_t max_frames) {
    check_main_thread("activate");
    // Written so that NaN fails too. Other rates are refused: an absurd probe
    // must not make the generator render a loop of gigabytes.
    if (!(sample_rate >= SAMPLE_RATE_MIN && sample_rate <= SAMPLE_RATE_MAX)) return false;
    try {
        slicer_.prepare(max_frames);
    } catch (...) {
        return false;
    }
    sample_rate_.store(static_cast<float>(sample_rate), std::memory_order_release);
    // Taking the rate and resetting happen on the audio thread, before the
    // first block of this activation.
    pending_.fetch_or(pending_initialize | pending_reset, std::memory_order_acq_rel);
    active_ = true;
    return true;
}

void Instance::deactivate() {
    check_main_thread("deactivate");
    active_ = false;
}

void Instance::start_processing() {
    check_audio_thread("start_processing");
    pending_.fetch_or(pending_reset, std::memory_order_acq_rel);
}

void Instance::reset() {
    check_audio_thread("reset");
    pending_.fetch_or(pending_reset, std::memory_order_acq_rel);
}

const void* Instance::extension(std::string_view id) const {
    if (id == abi::EXT_AUDIO_PORTS) return &AUDIO_PORTS;
    if (id == abi::EXT_AUDIO_PORTS_CONFIG) return &AUDIO_PORTS_CONFIG;
    if (id == abi::EXT_NOTE_PORTS) return &NOTE_PORTS;
    if (id == abi::EXT_PARAMS) return &PARAMS;
    if (id == abi::EXT_STATE) return &STATE;
    if (id == abi::EXT_LATENCY) return &LATENCY;
    if (id == abi::EXT_RENDER) return &RENDER;
    if (id == abi::EXT_GUI) return &GUI;
    if (id == abi::EXT_TIMER_SUPPORT) return &TIMER_SUPPORT;
    if (id == abi::EXT_POSIX_FD_SUPPORT) return &POSIX_FD_SUPPORT;
    return nullptr;
}

abi::ProcessStatus Instance::process(const abi::Process& process) {
    check_audio_thread("process");
    const uint32_t pending = pending_.exchange(0, std::memory_order_acq_rel);
    const float rate = sample_rate_.load(std::memory_order_acquire);
    if (pending & pending_initialize) engine_->initialize(rate);
    if (pending & pending_reset) engine_->reset();

    events_.gather(process.in_events);
    plugin::HostBlock block;
    block.transport = read_transport(process.transport, rate);
    block.offline = offline_.load(std::memory_order_acquire);
    block.points = events_.points();
    block.late = events_.late();
    block.notes = events_.notes();
    std::optional<NoteOutput> note_out;
    if (process.out_events != nullptr && process.out_events->try_push != nullptr)
        block.note_out = &note_out.emplace(process.out_events, notes_as_midi_);

    // Outputs start silent: the engine leaves a stem output untouched while
    // the loop does not sound. A block without frames is a flush.
    clear_outputs(process);
    block.samples = process.frames_count;
    block.flush = block.samples == 0;
    float* main_channels[2] = {};
    if (stereo_channels(process, 0, main_channels)) block.main = {main_channels, 2};
    std::array<plugin::OutputBus, STEM_PORTS> aux{};
    float* aux_channels[STEM_PORTS][2] = {};
    if (layout_ == Layout::mix_and_stems) {
        // Missing buffers are left out.
        for (uint32_t k = 0; k < STEM_PORTS; ++k)
            if (stereo_channels(process, k + 1, aux_channels[k])) aux[k] = {aux_channels[k], 2};
        block.aux = aux;
    }
    slicer_.process(block);
    edits_.drain(process.out_events);
    // Never asleep: a key or the transport may start the loop in any block.
    return abi::PROCESS_CONTINUE;
}

bool Instance::open_gui() {
    check_main_thread("gui create");
    if (gui_ != nullptr) return false;
    GuiContext c;
    c.params = &params_;
    c.edits = &edits_;
    c.playing = &engine_->playing_view();
    c.host = host_;
    c.timers = services_.timers;
    c.fds = services_.fds;
    gui_ = Gui::create(c);
    return gui_ != nullptr;
}

void Instance::request_flush(void* self) {
    const Instance& i = *static_cast<Instance*>(self);
    if (i.services_.params != nullptr && i.services_.params->request_flush != nullptr)
        i.services_.params->request_flush(i.host_);
}

const abi::Plugin* create_instance(const abi::Host* host) {
    try {
        return (new Instance(host))->plugin();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace korva::clap
