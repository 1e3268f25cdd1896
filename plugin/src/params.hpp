#pragma once
// The six host-automatable parameters of the instrument: "Sound", "Beat
// number" and one gain per stem. Each value lives in a lock-free cell that any
// thread may write; the audio thread reads the cells and owns the gain
// smoothers.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva::plugin {

// Numeric parameter id from a text id: h = h * 31 + byte (mod 2^32) over the
// bytes, top bit cleared. Hosts store automation under these numbers.
constexpr uint32_t param_hash(std::string_view id) {
    uint32_t h = 0;
    for (char c : id) h = h * 31u + static_cast<uint8_t>(c);
    return h & 0x7fffffffu;
}

// Declaration order; also the order in which hosts list the parameters.
enum class ParamIndex : uint8_t { sound, beat, drums, bass, music, voice };
inline constexpr size_t PARAM_COUNT = 6;
inline constexpr std::array<std::string_view, PARAM_COUNT> PARAM_IDS = {"sound", "beat",  "drums",
                                                                        "bass",  "music", "voice"};

enum class ParamKind : uint8_t {
    choice,   // "Sound": a style index 0..6, normalized i / 6
    integer,  // "Beat number": 1..9999, normalized (n - 1) / 9998
    gain,     // linear gain 0..GAIN_MAX, skewed normalized scale, smoothed
};

inline constexpr size_t STYLE_CHOICES = 7;
inline constexpr int32_t BEAT_MIN = 1;
inline constexpr int32_t BEAT_MAX = 9999;
inline constexpr float GAIN_MAX = 1.9952624f;     // +6 dB
inline constexpr float GAIN_SKEW = 0.18138540f;   // puts normalized 0.5 near -27.2 dB
inline constexpr float MINUS_INFINITY_GAIN = 0.00001f;  // below this a gain reads "-inf"
inline constexpr float GAIN_SMOOTHING_MS = 20.0f;

// Conversions of the individual kinds. Texts never carry the unit; the host
// shows " dB" after a gain text. Text parsing ignores the locale.
float gain_to_normalized(float gain);        // clamps the gain into 0..GAIN_MAX
float normalized_to_gain(float normalized);  // clamps the normalized value into 0..1
std::string gain_to_text(float gain);                     // "-inf", "0.0", "-6.0", "6.0"
std::optional<float> text_to_gain(std::string_view text);  // "-6 dB", "-inf", "+12" -> GAIN_MAX
std::string style_to_text(size_t index);                   // display name ("Cold 808")
std::optional<size_t> text_to_style(std::string_view text);  // exact display name, trimmed
std::string beat_to_text(int32_t beat);
std::optional<int32_t> text_to_beat(std::string_view text);  // decimal integer, clamped 1..9999

// Straight-line ramp in the linear domain: sample rate x 20 ms steps (rounded),
// the last step landing exactly on the target. Audio thread only.
class LinearSmoother {
public:
    explicit LinearSmoother(float value = 0.0f) : current_(value), target_(value) {}
    // Jumps to a value with no ramp.
    void reset(float value);
    // Starts a new ramp from the value reached towards `target`.
    void set_target(float sample_rate, float target);
    // The next smoothed value; call once per sample.
    float next();
    float current() const { return current_; }
    float target() const { return target_; }
    uint32_t steps_left() const { return steps_left_; }

private:
    float current_;
    float target_;
    float step_size_ = 0.0f;
    uint32_t steps_left_ = 0;
};

// One parameter: its declaration and its current plain value. Not copyable:
// the value cell is shared by reference between host and audio thread.
class Param {
public:
    Param(std::string_view name, ParamKind kind, float min, float max, float default_value,
          std::string_view unit);
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    std::string_view name() const { return name_; }  // display name, "Beat number"
    ParamKind kind() const { return kind_; }
    std::string_view unit() const { return unit_; }  // " dB" for gains, else ""
    float min() const { return min_; }
    float max() const { return max_; }
    float default_plain() const { return default_; }
    float default_normalized() const { return to_normalized(default_); }
    // Number of discrete steps on the normalized scale: 6, 9998, or 0 (continuous).
    uint32_t step_count() const;

    // Current value. Any thread, lock-free; the setters clamp into the range,
    // round discrete kinds to the nearest value and ignore NaN.
    float plain() const noexcept { return value_.load(std::memory_order_relaxed); }
    float normalized() const noexcept { return to_normalized(plain()); }
    void set_plain(float plain) noexcept;
    void set_normalized(float normalized) noexcept;
    // Puts the default back.
    void set_default() noexcept { set_plain(default_); }

    // Pure conversions, no state involved.
    float to_normalized(float plain) const noexcept;
    float to_plain(float normalized) const noexcept;
    // Clamps/rounds a plain value the way set_plain does (NaN gives the default).
    float constrain(float plain) const noexcept;
    std::string to_text(float plain) const;
    // The plain value a text stands for, or none when the text is rejected.
    std::optional<float> from_text(std::string_view text) const;

    // The gain's smoother; audio thread only (unused for the other kinds).
    LinearSmoother& smoother() { return smoother_; }

private:
    std::string_view name_;
    ParamKind kind_;
    float min_, max_, default_;
    std::string_view unit_;
    std::atomic<float> value_;
    LinearSmoother smoother_;
};

static_assert(std::atomic<float>::is_always_lock_free);

// A stem gain: 0.0..GAIN_MAX, default 1.0 (0 dB), unit " dB", 20 ms smoothing.
Param gain_param(std::string_view name);

// One parameter as handed to the host layer: text id, numeric id, the
// parameter, and its group path (always "").
struct ParamEntry {
    std::string_view id;
    uint32_t hash;
    Param* param;
    std::string_view group;
};

// The parameter set of one plug-in instance. Created once with the instance,
// shared by the host layer (any thread) and the engine (audio thread).
class BeatParams {
public:
    BeatParams();

    Param sound;  // "Sound", index 0..6, default 0 ("Soul School")
    Param beat;   // "Beat number", 1..9999, default 1
    Param drums;
    Param bass;
    Param music;
    Param voice;

    // The six in declaration order.
    std::array<ParamEntry, PARAM_COUNT> entries();
    Param& at(ParamIndex index);
    // By numeric id or by text id; null when there is none.
    Param* by_hash(uint32_t hash);
    Param* by_id(std::string_view id);

    // Host side: sets a parameter by numeric id; false for an unknown id.
    bool set_plain(uint32_t hash, float plain) noexcept;
    bool set_normalized(uint32_t hash, float normalized) noexcept;

    // Audio thread: the "Sound" index and the "Beat number", read once per block.
    uint64_t style_index() const noexcept;
    uint32_t beat_number() const noexcept;
    // Audio thread: the gains in stem order Drums, Bass, Music, Voice.
    std::array<Param*, 4> gains() { return {&drums, &bass, &music, &voice}; }
    // Audio thread: gives the smoothers the sample rate and snaps them to the
    // current values (no ramp), as at the start of processing.
    void prepare_smoothers(float sample_rate) noexcept;
    // Audio thread, once per block: a gain whose value changed since the last
    // call starts a new ramp towards it.
    void update_smoother_targets() noexcept;
    float smoother_rate() const { return smoother_rate_; }

private:
    float smoother_rate_ = 44100.0f;
};

}  // namespace korva::plugin
