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

#include "param_text.hpp"
#include "smoother.hpp"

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
    ParamIndex index;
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
    std::array<Param*, STEM_COUNT> gains() { return {&drums, &bass, &music, &voice}; }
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
