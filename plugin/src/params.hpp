#pragma once
// The instrument's parameters as live values: one Param per row of the
// parameter table, each value in a lock-free cell that any thread may write;
// the audio thread reads the cells and owns the smoothers.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "param_table.hpp"
#include "param_text.hpp"
#include "smoother.hpp"

namespace korva::plugin {

// One parameter: its row and its current plain value. Not copyable: the
// value cell is shared by reference between host and audio thread.
class Param {
public:
    explicit Param(const ParamRow& row);
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const ParamRow& row() const { return row_; }
    std::string_view name() const { return row_.name; }  // display name, "Beat number"
    ParamKind kind() const { return row_.kind; }
    std::string_view unit() const { return row_.unit; }  // " dB" for gains, else ""
    float min() const { return row_.min; }
    float max() const { return row_.max; }
    float default_plain() const { return row_.default_value; }
    float default_normalized() const { return to_normalized(row_.default_value); }
    // Number of discrete steps on the normalized scale (0: continuous).
    uint32_t step_count() const { return row_.step_count(); }

    // Current value. Any thread, lock-free; the setters clamp into the range,
    // round discrete kinds to the nearest value and ignore NaN.
    float plain() const noexcept { return value_.load(std::memory_order_relaxed); }
    float normalized() const noexcept { return to_normalized(plain()); }
    void set_plain(float plain) noexcept;
    void set_normalized(float normalized) noexcept;
    // Puts the default back.
    void set_default() noexcept { set_plain(row_.default_value); }

    // Pure conversions, no state involved.
    float to_normalized(float plain) const noexcept;
    float to_plain(float normalized) const noexcept;
    // Clamps/rounds a plain value the way set_plain does (NaN gives the default).
    float constrain(float plain) const noexcept;
    std::string to_text(float plain) const;
    // The plain value a text stands for, or none when the text is rejected.
    std::optional<float> from_text(std::string_view text) const;

    // The smoother; audio thread only (a parameter without smoothing jumps).
    LinearSmoother& smoother() { return smoother_; }

private:
    ParamRow row_;
    std::atomic<float> value_;
    LinearSmoother smoother_;
};

static_assert(std::atomic<float>::is_always_lock_free);

// A stem gain's parameter by display name, as the gain rows make it.
Param gain_param(std::string_view name);

// One parameter as handed to the host layer: text id, numeric id, the
// parameter, its group path (always "") and its index.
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

    Param& at(ParamIndex index) { return params_[static_cast<size_t>(index)]; }
    const Param& at(ParamIndex index) const { return params_[static_cast<size_t>(index)]; }
    // All of them, in declaration order.
    std::array<ParamEntry, PARAM_COUNT> entries();
    // By numeric id or by text id; none when there is none.
    std::optional<ParamIndex> index_of(uint32_t hash) const;
    Param* by_hash(uint32_t hash);
    Param* by_id(std::string_view id);

    // Host side: sets a parameter by numeric id; false for an unknown id.
    bool set_plain(uint32_t hash, float plain) noexcept;
    bool set_normalized(uint32_t hash, float normalized) noexcept;

    // Every plain value, and all of them set at once (each clamped and rounded
    // by its own setter), for the saved state.
    ParamValues values() const;
    void set_values(const ParamValues& values) noexcept;

    // Audio thread: the "Sound" index, the "Beat number" and the "Key" (0 for
    // Auto, 1 + k for the k-th minor key), read once per block.
    uint64_t style_index() const noexcept;
    uint32_t beat_number() const noexcept;
    uint8_t key_choice() const noexcept;
    // Audio thread: the gains in stem order Drums, Bass, Music, Voice.
    std::array<Param*, STEM_COUNT> gains();
    // Audio thread: gives the smoothers the sample rate and snaps them to the
    // current values (no ramp), as at the start of processing.
    void prepare_smoothers(float sample_rate) noexcept;
    // Audio thread, once per block: a smoothed parameter whose value changed
    // since the last call starts a new ramp towards it.
    void update_smoother_targets() noexcept;
    float smoother_rate() const { return smoother_rate_; }

private:
    std::array<Param, PARAM_COUNT> params_;
    float smoother_rate_ = 44100.0f;
};

}  // namespace korva::plugin
