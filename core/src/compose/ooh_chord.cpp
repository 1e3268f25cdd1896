#include "compose/ooh_chord.hpp"

#include <array>
#include <limits>

#include "compose/placing.hpp"
#include "korva/numeric.hpp"

namespace korva {

namespace {

// Two copies of every note, a little flat on the left and a little sharp on
// the right, so the choir sounds wide and slowly beating.
struct OohLayer {
    float semitones;
    float pan;
};
constexpr std::array<OohLayer, 2> LAYERS = {{{-0.07f, -0.7f}, {0.06f, 0.7f}}};

// Each higher note of the chord comes this much later, at any sample rate.
constexpr uint64_t STRUM_FRAMES = 130;
constexpr float CUTOFF_HZ = 7000.0f;

uint64_t add_sat(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

void ooh_chord(const Voicing& notes, uint64_t bar, Composer& ctx, float level, float shift, float send) {
    const float spb = ctx.seconds_per_beat;
    const float sr = ctx.sample_rate;
    // The chord is struck on the bar's first and ninth sixteenth; no swing.
    const std::array<float, 2> strikes = {static_cast<float>(bar * 16), static_cast<float>(bar * 16 + 8)};
    for (size_t k = 0; k < notes.size(); ++k) {
        const float spread = 0.5f + 0.25f * static_cast<float>(k);
        const uint64_t strum = STRUM_FRAMES * k;
        for (const OohLayer& layer : LAYERS) {
            const float target = notes[k] + shift + layer.semitones;
            const float pan = layer.pan * spread;
            for (float position : strikes) {
                const uint64_t start = add_sat(sat_u64(position * spb * 0.25f * sr), strum);
                place_at_note(ctx, VOICE, "ooh", target, start,
                              {.seconds = 2.0f * spb, .gain = level, .pan = pan, .send = send, .cutoff = CUTOFF_HZ});
            }
        }
    }
}

}  // namespace korva
