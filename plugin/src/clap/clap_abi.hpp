#pragma once
// The part of the CLAP plug-in ABI that Korva-Lu uses, declared here under the
// project's own names. It is a C ABI: what must match the standard is each
// struct's layout, each constant's value and each id string, and the asserts
// at the end pin the layouts hosts rely on. Only the exported entry keeps its
// standard name (entry.cpp).
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define KORVA_CLAP_CALL __cdecl
#else
#define KORVA_CLAP_CALL
#endif

namespace korva::clap::abi {

extern "C" {

// --- versions, ids, strings ------------------------------------------------

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The ABI revision these declarations follow.
inline constexpr Version ABI_VERSION = {1, 2, 0};
// Every 1.x host and plug-in can talk to each other.
constexpr bool compatible(Version v) { return v.major >= 1; }

using Id = uint32_t;
inline constexpr Id INVALID_ID = UINT32_MAX;

inline constexpr size_t NAME_SIZE = 256;
inline constexpr size_t PATH_SIZE = 1024;

// Song positions are fixed point: 31 fraction bits.
inline constexpr int64_t FIXED_POINT_ONE = int64_t{1} << 31;

// --- module entry and factory ------------------------------------------------

struct PluginEntry {
    Version version;
    bool(KORVA_CLAP_CALL* init)(const char* module_path);
    void(KORVA_CLAP_CALL* deinit)();
    const void*(KORVA_CLAP_CALL* get_factory)(const char* factory_id);
};

inline constexpr char PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct Host;
struct Plugin;
struct Process;
struct InputEvents;
struct OutputEvents;

struct PluginDescriptor {
    Version version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* product_version;
    const char* description;
    const char* const* features;  // null-terminated
};

struct PluginFactory {
    uint32_t(KORVA_CLAP_CALL* get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor*(KORVA_CLAP_CALL* get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin*(KORVA_CLAP_CALL* create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

// --- host and plug-in ---------------------------------------------------------

struct Host {
    Version version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* host_version;
    const void*(KORVA_CLAP_CALL* get_extension)(const Host* host, const char* extension_id);
    void(KORVA_CLAP_CALL* request_restart)(const Host* host);
    void(KORVA_CLAP_CALL* request_process)(const Host* host);
    void(KORVA_CLAP_CALL* request_callback)(const Host* host);
};

using ProcessStatus = int32_t;
inline constexpr ProcessStatus PROCESS_ERROR = 0;
inline constexpr ProcessStatus PROCESS_CONTINUE = 1;
inline constexpr ProcessStatus PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr ProcessStatus PROCESS_TAIL = 3;
inline constexpr ProcessStatus PROCESS_SLEEP = 4;

struct Plugin {
    const PluginDescriptor* descriptor;
    void* plugin_data;
    bool(KORVA_CLAP_CALL* init)(const Plugin* plugin);
    void(KORVA_CLAP_CALL* destroy)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void(KORVA_CLAP_CALL* deactivate)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* start_processing)(const Plugin* plugin);
    void(KORVA_CLAP_CALL* stop_processing)(const Plugin* plugin);
    void(KORVA_CLAP_CALL* reset)(const Plugin* plugin);
    ProcessStatus(KORVA_CLAP_CALL* process)(const Plugin* plugin, const Process* process);
    const void*(KORVA_CLAP_CALL* get_extension)(const Plugin* plugin, const char* id);
    void(KORVA_CLAP_CALL* on_main_thread)(const Plugin* plugin);
};

// --- events -------------------------------------------------------------------

struct EventHeader {
    uint32_t size;  // of the whole event
    uint32_t time;  // sample within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

inline constexpr uint16_t CORE_EVENT_SPACE = 0;
inline constexpr uint32_t EVENT_IS_LIVE = 1u << 0;
inline constexpr uint32_t EVENT_DONT_RECORD = 1u << 1;

inline constexpr uint16_t EVENT_NOTE_ON = 0;
inline constexpr uint16_t EVENT_NOTE_OFF = 1;
inline constexpr uint16_t EVENT_NOTE_CHOKE = 2;
inline constexpr uint16_t EVENT_NOTE_END = 3;
inline constexpr uint16_t EVENT_NOTE_EXPRESSION = 4;
inline constexpr uint16_t EVENT_PARAM_VALUE = 5;
inline constexpr uint16_t EVENT_PARAM_MOD = 6;
inline constexpr uint16_t EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr uint16_t EVENT_PARAM_GESTURE_END = 8;
inline constexpr uint16_t EVENT_TRANSPORT = 9;
inline constexpr uint16_t EVENT_MIDI = 10;
inline constexpr uint16_t EVENT_MIDI_SYSEX = 11;
inline constexpr uint16_t EVENT_MIDI2 = 12;

struct NoteEvent {
    EventHeader header;
    int32_t note_id;  // -1: none
    int16_t port_index;
    int16_t channel;  // 0-15, -1: any
    int16_t key;      // 0-127, -1: any
    double velocity;  // 0..1
};

struct ParamValueEvent {
    EventHeader header;
    Id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

inline constexpr uint32_t TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr uint32_t TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr uint32_t TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr uint32_t TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr uint32_t TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr uint32_t TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr uint32_t TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
inline constexpr uint32_t TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

struct TransportEvent {
    EventHeader header;
    uint32_t flags;
    int64_t song_pos_beats;    // fixed point
    int64_t song_pos_seconds;  // fixed point
    double tempo;              // bpm
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t time_sig_num;
    uint16_t time_sig_denom;
};

struct ParamGestureEvent {
    EventHeader header;
    Id param_id;
};

struct MidiEvent {
    EventHeader header;
    uint16_t port_index;
    uint8_t data[3];
};

struct InputEvents {
    void* ctx;
    uint32_t(KORVA_CLAP_CALL* size)(const InputEvents* list);
    const EventHeader*(KORVA_CLAP_CALL* get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* ctx;
    bool(KORVA_CLAP_CALL* try_push)(const OutputEvents* list, const EventHeader* event);
};

// --- processing ---------------------------------------------------------------

struct AudioBuffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

struct Process {
    int64_t steady_time;
    uint32_t frames_count;
    const TransportEvent* transport;  // null: free running
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// --- extensions -----------------------------------------------------------------

inline constexpr char EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char EXT_NOTE_PORTS[] = "clap.note-ports";
inline constexpr char EXT_PARAMS[] = "clap.params";
inline constexpr char EXT_STATE[] = "clap.state";
inline constexpr char EXT_LATENCY[] = "clap.latency";
inline constexpr char EXT_RENDER[] = "clap.render";
inline constexpr char EXT_THREAD_CHECK[] = "clap.thread-check";
inline constexpr char EXT_LOG[] = "clap.log";

inline constexpr char PORT_STEREO[] = "stereo";

inline constexpr uint32_t AUDIO_PORT_IS_MAIN = 1u << 0;

struct AudioPortInfo {
    Id id;
    char name[NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    Id in_place_pair;
};

struct PluginAudioPorts {
    uint32_t(KORVA_CLAP_CALL* count)(const Plugin* plugin, bool is_input);
    bool(KORVA_CLAP_CALL* get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};

struct AudioPortsConfig {
    Id id;
    char name[NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct PluginAudioPortsConfig {
    uint32_t(KORVA_CLAP_CALL* count)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* get)(const Plugin* plugin, uint32_t index, AudioPortsConfig* config);
    bool(KORVA_CLAP_CALL* select)(const Plugin* plugin, Id config_id);
};

inline constexpr uint32_t NOTE_DIALECT_CLAP = 1u << 0;
inline constexpr uint32_t NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr uint32_t NOTE_DIALECT_MIDI_MPE = 1u << 2;
inline constexpr uint32_t NOTE_DIALECT_MIDI2 = 1u << 3;

struct NotePortInfo {
    Id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[NAME_SIZE];
};

struct PluginNotePorts {
    uint32_t(KORVA_CLAP_CALL* count)(const Plugin* plugin, bool is_input);
    bool(KORVA_CLAP_CALL* get)(const Plugin* plugin, uint32_t index, bool is_input, NotePortInfo* info);
};

struct HostNotePorts {
    uint32_t(KORVA_CLAP_CALL* supported_dialects)(const Host* host);
    void(KORVA_CLAP_CALL* rescan)(const Host* host, uint32_t flags);
};

inline constexpr uint32_t PARAM_IS_STEPPED = 1u << 0;
inline constexpr uint32_t PARAM_IS_PERIODIC = 1u << 1;
inline constexpr uint32_t PARAM_IS_HIDDEN = 1u << 2;
inline constexpr uint32_t PARAM_IS_READONLY = 1u << 3;
inline constexpr uint32_t PARAM_IS_BYPASS = 1u << 4;
inline constexpr uint32_t PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr uint32_t PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr uint32_t PARAM_REQUIRES_PROCESS = 1u << 15;
inline constexpr uint32_t PARAM_IS_ENUM = 1u << 16;

struct ParamInfo {
    Id id;
    uint32_t flags;
    void* cookie;
    char name[NAME_SIZE];
    char module[PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct PluginParams {
    uint32_t(KORVA_CLAP_CALL* count)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* get_info)(const Plugin* plugin, uint32_t index, ParamInfo* info);
    bool(KORVA_CLAP_CALL* get_value)(const Plugin* plugin, Id param_id, double* value);
    bool(KORVA_CLAP_CALL* value_to_text)(const Plugin* plugin, Id param_id, double value, char* text,
                                         uint32_t capacity);
    bool(KORVA_CLAP_CALL* text_to_value)(const Plugin* plugin, Id param_id, const char* text, double* value);
    void(KORVA_CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

inline constexpr uint32_t PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr uint32_t PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr uint32_t PARAM_RESCAN_INFO = 1u << 2;
inline constexpr uint32_t PARAM_RESCAN_ALL = 1u << 3;

struct HostParams {
    void(KORVA_CLAP_CALL* rescan)(const Host* host, uint32_t flags);
    void(KORVA_CLAP_CALL* clear)(const Host* host, Id param_id, uint32_t flags);
    void(KORVA_CLAP_CALL* request_flush)(const Host* host);
};

struct InputStream {
    void* ctx;
    int64_t(KORVA_CLAP_CALL* read)(const InputStream* stream, void* buffer, uint64_t size);
};

struct OutputStream {
    void* ctx;
    int64_t(KORVA_CLAP_CALL* write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

struct PluginState {
    bool(KORVA_CLAP_CALL* save)(const Plugin* plugin, const OutputStream* stream);
    bool(KORVA_CLAP_CALL* load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
    void(KORVA_CLAP_CALL* mark_dirty)(const Host* host);
};

struct PluginLatency {
    uint32_t(KORVA_CLAP_CALL* get)(const Plugin* plugin);
};

using RenderMode = int32_t;
inline constexpr RenderMode RENDER_REALTIME = 0;
inline constexpr RenderMode RENDER_OFFLINE = 1;

struct PluginRender {
    bool(KORVA_CLAP_CALL* has_hard_realtime_requirement)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* set)(const Plugin* plugin, RenderMode mode);
};

struct HostThreadCheck {
    bool(KORVA_CLAP_CALL* is_main_thread)(const Host* host);
    bool(KORVA_CLAP_CALL* is_audio_thread)(const Host* host);
};

using LogSeverity = int32_t;
inline constexpr LogSeverity LOG_DEBUG = 0;
inline constexpr LogSeverity LOG_INFO = 1;
inline constexpr LogSeverity LOG_WARNING = 2;
inline constexpr LogSeverity LOG_ERROR = 3;
inline constexpr LogSeverity LOG_FATAL = 4;
inline constexpr LogSeverity LOG_HOST_MISBEHAVING = 5;
inline constexpr LogSeverity LOG_PLUGIN_MISBEHAVING = 6;

struct HostLog {
    void(KORVA_CLAP_CALL* log)(const Host* host, LogSeverity severity, const char* message);
};

// --- the editor window ------------------------------------------------------------

inline constexpr char EXT_GUI[] = "clap.gui";
inline constexpr char EXT_TIMER_SUPPORT[] = "clap.timer-support";
inline constexpr char EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
inline constexpr char WINDOW_API_WIN32[] = "win32";
inline constexpr char WINDOW_API_X11[] = "x11";

struct Window {
    const char* api;
    union {
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

struct PluginGui {
    bool(KORVA_CLAP_CALL* is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool(KORVA_CLAP_CALL* get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool(KORVA_CLAP_CALL* create)(const Plugin* plugin, const char* api, bool is_floating);
    void(KORVA_CLAP_CALL* destroy)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* set_scale)(const Plugin* plugin, double scale);
    bool(KORVA_CLAP_CALL* get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(KORVA_CLAP_CALL* can_resize)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    bool(KORVA_CLAP_CALL* adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(KORVA_CLAP_CALL* set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool(KORVA_CLAP_CALL* set_parent)(const Plugin* plugin, const Window* window);
    bool(KORVA_CLAP_CALL* set_transient)(const Plugin* plugin, const Window* window);
    void(KORVA_CLAP_CALL* suggest_title)(const Plugin* plugin, const char* title);
    bool(KORVA_CLAP_CALL* show)(const Plugin* plugin);
    bool(KORVA_CLAP_CALL* hide)(const Plugin* plugin);
};

struct HostGui {
    void(KORVA_CLAP_CALL* resize_hints_changed)(const Host* host);
    bool(KORVA_CLAP_CALL* request_resize)(const Host* host, uint32_t width, uint32_t height);
    bool(KORVA_CLAP_CALL* request_show)(const Host* host);
    bool(KORVA_CLAP_CALL* request_hide)(const Host* host);
    void(KORVA_CLAP_CALL* closed)(const Host* host, bool was_destroyed);
};

struct PluginTimerSupport {
    void(KORVA_CLAP_CALL* on_timer)(const Plugin* plugin, Id timer_id);
};

struct HostTimerSupport {
    bool(KORVA_CLAP_CALL* register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);
    bool(KORVA_CLAP_CALL* unregister_timer)(const Host* host, Id timer_id);
};

inline constexpr uint32_t POSIX_FD_READ = 1u << 0;
inline constexpr uint32_t POSIX_FD_WRITE = 1u << 1;
inline constexpr uint32_t POSIX_FD_ERROR = 1u << 2;

struct PluginPosixFdSupport {
    void(KORVA_CLAP_CALL* on_fd)(const Plugin* plugin, int fd, uint32_t flags);
};

struct HostPosixFdSupport {
    bool(KORVA_CLAP_CALL* register_fd)(const Host* host, int fd, uint32_t flags);
    bool(KORVA_CLAP_CALL* modify_fd)(const Host* host, int fd, uint32_t flags);
    bool(KORVA_CLAP_CALL* unregister_fd)(const Host* host, int fd);
};

}  // extern "C"

// The layouts of the x86-64 ABI every CLAP host on Linux and Windows uses.
static_assert(sizeof(EventHeader) == 16);
static_assert(sizeof(NoteEvent) == 40 && offsetof(NoteEvent, velocity) == 32);
static_assert(sizeof(ParamValueEvent) == 56 && offsetof(ParamValueEvent, value) == 48);
static_assert(sizeof(TransportEvent) == 104 && offsetof(TransportEvent, tempo) == 40);
static_assert(sizeof(MidiEvent) == 24 && offsetof(MidiEvent, data) == 18);
static_assert(sizeof(AudioBuffer) == 32);
static_assert(sizeof(Process) == 64 && offsetof(Process, in_events) == 48);
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, min_value) == 1296);
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, port_type) == 272);
static_assert(sizeof(AudioPortsConfig) == 304 && offsetof(AudioPortsConfig, main_output_port_type) == 296);
static_assert(sizeof(NotePortInfo) == 268);
static_assert(sizeof(ParamGestureEvent) == 20 && sizeof(Window) == 16 && sizeof(GuiResizeHints) == 12);
static_assert(sizeof(PluginDescriptor) == 88 && sizeof(Plugin) == 96 && sizeof(Host) == 88);

}  // namespace korva::clap::abi
