#pragma once
// A small CLAP host for the tests: loads the built Korva-Lu.clap with dlopen,
// creates the plug-in, and plays blocks into ten output channels with a
// transport, parameter events and note events, recording what comes back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "clap/clap_abi.hpp"

namespace korva::clap::testing {

namespace abi = korva::clap::abi;

// The module, loaded once per test program; init and deinit pair. It is not
// unloaded: the process-wide worker it makes once is kept for the life of its
// code, and the leak check would count it lost once the code is gone.
class Module {
public:
    Module() {
        handle_ = dlopen(KORVA_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        entry_ = static_cast<const abi::PluginEntry*>(dlsym(handle_, "clap_entry"));
        if (entry_ != nullptr && entry_->init(KORVA_CLAP_MODULE))
            factory_ = static_cast<const abi::PluginFactory*>(entry_->get_factory(abi::PLUGIN_FACTORY_ID));
    }
    ~Module() { deinit(); }
    // Stops the module's worker and render threads. It must run while the
    // module's own statics (the bank its renders read) still exist, so it runs
    // when the tests end, not among the exit-time destructors.
    void deinit() {
        if (factory_ != nullptr) entry_->deinit();
        factory_ = nullptr;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void* handle() const { return handle_; }
    const abi::PluginEntry* entry() const { return entry_; }
    const abi::PluginFactory* factory() const { return factory_; }

    static Module& get() {
        static Module module;
        return module;
    }

private:
    void* handle_ = nullptr;
    const abi::PluginEntry* entry_ = nullptr;
    const abi::PluginFactory* factory_ = nullptr;
};

// Deinit once the last test has run, before the exit-time destructors.
class ModuleEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Module::get().deinit(); }
};
inline ::testing::Environment* const module_environment =
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

// The host side: the services the plug-in may use, and what it did with them.
struct HostRecord {
    std::vector<std::string> logs;
    uint32_t param_rescans = 0;
    uint32_t flush_requests = 0;
    uint32_t note_dialects = abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI;
    bool on_main_thread = true;
};

class TestHost {
public:
    TestHost() {
        host_.version = abi::ABI_VERSION;
        host_.host_data = this;
        host_.name = "korva test host";
        host_.vendor = "Pellwick";
        host_.url = "";
        host_.host_version = "1";
        host_.get_extension = &TestHost::extension;
        host_.request_restart = [](const abi::Host*) {};
        host_.request_process = [](const abi::Host*) {};
        host_.request_callback = [](const abi::Host*) {};
    }
    const abi::Host* host() const { return &host_; }
    HostRecord record;

private:
    static TestHost& of(const abi::Host* h) { return *static_cast<TestHost*>(h->host_data); }
    static const void* KORVA_CLAP_CALL extension(const abi::Host*, const char* id) {
        static const abi::HostLog log = {[](const abi::Host* h, abi::LogSeverity, const char* m) {
            of(h).record.logs.emplace_back(m);
        }};
        static const abi::HostThreadCheck threads = {
            [](const abi::Host* h) { return of(h).record.on_main_thread; },
            [](const abi::Host* h) { return !of(h).record.on_main_thread; }};
        static const abi::HostParams params = {[](const abi::Host* h, uint32_t) { ++of(h).record.param_rescans; },
                                               [](const abi::Host*, abi::Id, uint32_t) {},
                                               [](const abi::Host* h) { ++of(h).record.flush_requests; }};
        static const abi::HostState state = {[](const abi::Host*) {}};
        static const abi::HostNotePorts notes = {[](const abi::Host* h) { return of(h).record.note_dialects; },
                                                 [](const abi::Host*, uint32_t) {}};
        const std::string_view name(id);
        if (name == abi::EXT_LOG) return &log;
        if (name == abi::EXT_THREAD_CHECK) return &threads;
        if (name == abi::EXT_PARAMS) return &params;
        if (name == abi::EXT_STATE) return &state;
        if (name == abi::EXT_NOTE_PORTS) return &notes;
        return nullptr;
    }
    abi::Host host_{};
};

// A list of input events, each kept in its own bytes.
class InputList {
public:
    template <class E>
    void add(const E& e) {
        std::vector<std::byte> bytes(sizeof e);
        std::memcpy(bytes.data(), &e, sizeof e);
        events_.push_back(std::move(bytes));
    }
    void param(uint32_t time, abi::Id id, double value) {
        abi::ParamValueEvent e{};
        e.header = {sizeof e, time, abi::CORE_EVENT_SPACE, abi::EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        add(e);
    }
    void note(uint32_t time, bool on, int16_t key) {
        abi::NoteEvent e{};
        e.header = {sizeof e, time, abi::CORE_EVENT_SPACE, on ? abi::EVENT_NOTE_ON : abi::EVENT_NOTE_OFF, 0};
        e.note_id = -1;
        e.port_index = 0;
        e.channel = 0;
        e.key = key;
        e.velocity = 0.8;
        add(e);
    }
    void midi(uint32_t time, uint8_t status, uint8_t key, uint8_t velocity) {
        abi::MidiEvent e{};
        e.header = {sizeof e, time, abi::CORE_EVENT_SPACE, abi::EVENT_MIDI, 0};
        e.data[0] = status;
        e.data[1] = key;
        e.data[2] = velocity;
        add(e);
    }
    void clear() { events_.clear(); }
    const abi::InputEvents* list() const { return &list_; }

private:
    static uint32_t KORVA_CLAP_CALL size(const abi::InputEvents* l) {
        return static_cast<uint32_t>(static_cast<const InputList*>(l->ctx)->events_.size());
    }
    static const abi::EventHeader* KORVA_CLAP_CALL get(const abi::InputEvents* l, uint32_t i) {
        const auto& events = static_cast<const InputList*>(l->ctx)->events_;
        return i < events.size() ? reinterpret_cast<const abi::EventHeader*>(events[i].data()) : nullptr;
    }
    std::vector<std::vector<std::byte>> events_;
    abi::InputEvents list_{this, &InputList::size, &InputList::get};
};

// A note the plug-in sent, at its sample from the start of playing.
struct SentNote {
    uint64_t sample;
    bool on;
    int channel, key, velocity;  // velocity 0-127
    bool operator==(const SentNote&) const = default;
};

class OutputList {
public:
    std::vector<SentNote> notes;
    uint32_t midi_events = 0, note_events = 0;  // the dialects they came in
    uint64_t base = 0;  // the sample at which the current block starts
    const abi::OutputEvents* list() const { return &list_; }

private:
    static bool KORVA_CLAP_CALL push(const abi::OutputEvents* l, const abi::EventHeader* e) {
        auto& self = *static_cast<OutputList*>(l->ctx);
        if (e->type == abi::EVENT_MIDI) {
            const auto* m = reinterpret_cast<const abi::MidiEvent*>(e);
            const bool on = (m->data[0] & 0xf0) == 0x90;
            ++self.midi_events;
            self.notes.push_back({self.base + e->time, on, m->data[0] & 0x0f, m->data[1], on ? m->data[2] : 0});
        } else if (e->type == abi::EVENT_NOTE_ON || e->type == abi::EVENT_NOTE_OFF) {
            const auto* n = reinterpret_cast<const abi::NoteEvent*>(e);
            const bool on = e->type == abi::EVENT_NOTE_ON;
            ++self.note_events;
            self.notes.push_back({self.base + e->time, on, n->channel, n->key,
                                  on ? static_cast<int>(std::lround(n->velocity * 127.0)) : 0});
        }
        return true;
    }
    abi::OutputEvents list_{this, &OutputList::push};
};

// One plug-in instance with its extensions; destroyed at the end of the scope.
class Instance {
public:
    explicit Instance(TestHost& host) : host_(host) {
        const abi::PluginFactory* f = Module::get().factory();
        if (f == nullptr) return;
        plugin_ = f->create_plugin(f, host.host(), f->get_plugin_descriptor(f, 0)->id);
        if (plugin_ != nullptr && !plugin_->init(plugin_)) {
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
    }
    ~Instance() {
        if (plugin_ == nullptr) return;
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const abi::Plugin* operator->() const { return plugin_; }
    const abi::Plugin* get() const { return plugin_; }
    template <class T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }
    const abi::PluginParams* params() const { return ext<abi::PluginParams>(abi::EXT_PARAMS); }
    const abi::PluginState* state() const { return ext<abi::PluginState>(abi::EXT_STATE); }

    bool activate(double rate, uint32_t max_frames) {
        active_ = plugin_->activate(plugin_, rate, 1, max_frames);
        return active_ && plugin_->start_processing(plugin_);
    }

    // The saved text, or the outcome of loading one.
    std::string save() const {
        std::string text;
        abi::OutputStream s{&text, [](const abi::OutputStream* st, const void* b, uint64_t n) -> int64_t {
                                static_cast<std::string*>(st->ctx)->append(static_cast<const char*>(b), n);
                                return static_cast<int64_t>(n);
                            }};
        EXPECT_TRUE(state()->save(plugin_, &s));
        return text;
    }
    bool load(const std::string& text) const {
        struct Reader {
            const std::string* text;
            size_t pos;
        } reader{&text, 0};
        // Three bytes a read, as a host with a small buffer would hand them.
        abi::InputStream s{&reader, [](const abi::InputStream* st, void* b, uint64_t n) -> int64_t {
                               auto& r = *static_cast<Reader*>(st->ctx);
                               const size_t take = std::min<size_t>({n, 3, r.text->size() - r.pos});
                               std::memcpy(b, r.text->data() + r.pos, take);
                               r.pos += take;
                               return static_cast<int64_t>(take);
                           }};
        return state()->load(plugin_, &s);
    }

private:
    TestHost& host_;
    const abi::Plugin* plugin_ = nullptr;
    bool active_ = false;
};

inline constexpr size_t CHANNELS = 10;  // Mix, Drums, Bass, Music, Voice: stereo each
using Frame = std::array<float, CHANNELS>;
using Recording = std::vector<Frame>;

// Plays blocks with a running transport at a fixed tempo (or stopped),
// recording the ten channels and the notes sent.
class Player {
public:
    Player(const Instance& p, double rate, uint32_t block) : p_(p), rate_(rate), block_(block) {
        for (auto& c : channels_) c.assign(block, 0.0f);
        for (size_t i = 0; i < CHANNELS; ++i) pointers_[i] = channels_[i].data();
        for (size_t b = 0; b < 5; ++b) buffers_[b] = {&pointers_[2 * b], nullptr, 2, 0, 0};
    }

    bool playing = true;
    double tempo = 120.0;
    uint64_t position = 0;  // song position in samples
    uint32_t ports = 5;
    InputList in;
    OutputList out;
    Recording rec;
    // Called just before and after the plug-in's process, on its thread.
    void (*before_process)() = nullptr;
    void (*after_process)() = nullptr;

    void block(uint32_t frames = 0) {
        if (frames == 0) frames = block_;
        abi::TransportEvent t{};
        t.header = {sizeof t, 0, abi::CORE_EVENT_SPACE, abi::EVENT_TRANSPORT, 0};
        t.flags = abi::TRANSPORT_HAS_TEMPO | abi::TRANSPORT_HAS_BEATS_TIMELINE | abi::TRANSPORT_HAS_SECONDS_TIMELINE |
                  (playing ? abi::TRANSPORT_IS_PLAYING : 0);
        t.tempo = tempo;
        const double seconds = double(position) / rate_;
        t.song_pos_seconds = std::llround(seconds * double(abi::FIXED_POINT_ONE));
        t.song_pos_beats = std::llround(seconds * tempo / 60.0 * double(abi::FIXED_POINT_ONE));
        abi::Process process{};
        process.steady_time = -1;
        process.frames_count = frames;
        process.transport = &t;
        process.audio_outputs = buffers_.data();
        process.audio_outputs_count = ports;
        process.in_events = in.list();
        process.out_events = out.list();
        out.base = rec.size();
        if (before_process != nullptr) before_process();
        const abi::ProcessStatus status = p_->process(p_.get(), &process);
        if (after_process != nullptr) after_process();
        EXPECT_EQ(status, abi::PROCESS_CONTINUE);
        for (uint32_t i = 0; i < frames; ++i) {
            Frame f{};
            for (size_t c = 0; c < 2 * ports; ++c) f[c] = channels_[c][i];
            rec.push_back(f);
        }
        in.clear();
        if (playing) position += frames;
    }

private:
    const Instance& p_;
    double rate_;
    uint32_t block_;
    std::array<std::vector<float>, CHANNELS> channels_;
    std::array<float*, CHANNELS> pointers_{};
    std::array<abi::AudioBuffer, 5> buffers_{};
};

}  // namespace korva::clap::testing
