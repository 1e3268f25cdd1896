#pragma once
// The instrument as a CLAP plug-in: a thin layer over the playback engine,
// beside the VST3 one. It declares the ports and parameters, cuts host blocks
// at parameter events, and saves and restores the same state text.
//
// Threads, as CLAP has them: construction, init, destroy, activate,
// deactivate, the port and parameter queries and the state calls on the main
// thread; start_processing, stop_processing, reset and process on the audio
// thread; flush on either, never while process runs. Debug builds check the
// main-thread calls with the host's thread check.
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block_slicer.hpp"
#include "clap_abi.hpp"
#include "edits.hpp"
#include "engine.hpp"
#include "events.hpp"
#include "gui.hpp"
#include "params.hpp"

namespace korva::clap {

enum class Layout : uint8_t {
    mix_and_stems,  // "Mix" plus "Drums", "Bass", "Music", "Voice"
    stereo,         // the mix alone
};

inline constexpr uint32_t STEM_PORTS = static_cast<uint32_t>(STEM_COUNT);

// The host's optional services, each null when the host offers none.
struct HostServices {
    const abi::HostLog* log = nullptr;
    const abi::HostThreadCheck* thread_check = nullptr;
    const abi::HostParams* params = nullptr;
    const abi::HostState* state = nullptr;
    const abi::HostNotePorts* note_ports = nullptr;
    const abi::HostTimerSupport* timers = nullptr;
    const abi::HostPosixFdSupport* fds = nullptr;
};

class Instance {
public:
    explicit Instance(const abi::Host* host);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const abi::Plugin* plugin() const { return &plugin_; }
    static Instance& of(const abi::Plugin* p) { return *static_cast<Instance*>(p->plugin_data); }

    // The plug-in calls.
    bool init();
    bool activate(double sample_rate, uint32_t max_frames);
    void deactivate();
    void start_processing();
    void reset();
    abi::ProcessStatus process(const abi::Process& process);
    const void* extension(std::string_view id) const;

    // Ports (ports.cpp).
    Layout layout() const { return layout_; }
    uint32_t output_port_count() const { return layout_ == Layout::mix_and_stems ? 1 + STEM_PORTS : 1; }
    bool select_layout(Layout layout);

    // Parameters (params_ext.cpp): the host's value of a parameter, and the
    // host setting one; false for an unknown id.
    std::optional<double> host_value(uint32_t id);
    bool set_host_value(uint32_t id, double value);
    void flush(const abi::InputEvents* in, const abi::OutputEvents* out);

    // The editor (gui.cpp): made by the host's create, gone with its destroy.
    bool open_gui();
    void close_gui() { gui_.reset(); }
    Gui* gui() { return gui_.get(); }

    // State (state_ext.cpp): the saved text, and a restore of one that
    // refuses (and changes nothing) when the text is not a saved state.
    std::optional<std::string> save() const;
    bool load(std::string_view text);

    // Render mode: offline makes the engine wait for the loops it asks for.
    void set_offline(bool offline) { offline_.store(offline, std::memory_order_release); }

    plugin::BeatParams& params() { return params_; }
    plugin::PlaybackEngine& engine() { return *engine_; }

    // Host services, used where offered. Debug builds report a main-thread
    // or audio-thread call made on another thread to the host's log.
    void log(abi::LogSeverity severity, const char* message) const;
    void check_main_thread(const char* call) const;
    void check_audio_thread(const char* call) const;

private:
    enum Pending : uint32_t { pending_initialize = 1, pending_reset = 2 };
    static void request_flush(void* self);


    abi::Plugin plugin_;
    const abi::Host* host_;
    HostServices services_;
    bool notes_as_midi_ = true;

    std::unique_ptr<plugin::PlaybackEngine> engine_;
    plugin::BeatParams& params_;

    Layout layout_ = Layout::mix_and_stems;
    bool active_ = false;
    std::atomic<float> sample_rate_{44100.0f};
    std::atomic<bool> offline_{false};
    std::atomic<uint32_t> pending_{0};

    BlockEvents events_;
    plugin::BlockSlicer slicer_;
    EditQueue edits_;
    // Last: gone before what it shows.
    std::unique_ptr<Gui> gui_;
};

// A new instance for `host`, handed out by the factory; null when it cannot be made.
const abi::Plugin* create_instance(const abi::Host* host);

}  // namespace korva::clap
