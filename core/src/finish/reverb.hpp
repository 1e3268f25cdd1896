#pragma once
// The send bus turned into a stereo Schroeder reverb and added to Music.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "korva/pieces.hpp"

namespace korva {

struct Comb {
    std::vector<float> buffer;
    uint64_t pos = 0;
    float damp_state = 0.0f;
    float feedback = 0.0f;
};

inline constexpr std::array<float, 8> COMB_DELAYS_MS = {29.7f, 37.1f, 41.1f, 43.7f, 31.3f, 34.7f, 46.3f, 49.9f};

std::vector<Comb> make_combs(const std::array<float, 8>& delays_ms, uint32_t channel, float sample_rate,
                             float decay_time);
// The return of the whole `send` bus added to `music`. It asks the runner's
// stop between stretches of the loop; stopped, it leaves Music part done.
void reverb(const std::vector<float>& send, std::vector<float>& music, float sample_rate, float decay_time,
            float damping, const PieceRunner& run = {});
// The return of one channel (0 left, 1 right) alone, added to that channel
// of `music`: the two calls, in either order or side by side, leave the
// samples `reverb` leaves.
void reverb_channel(const std::vector<float>& send, std::vector<float>& music, uint32_t channel, float sample_rate,
                    float decay_time, float damping, const PieceRunner& run = {});

// The same reverb over a loop of `frames` whose send bus is ready in order of
// time: each call adds the return of the frames before `end` to Music, going
// on from where the last call stopped. The two buffers may still be growing
// within their room. However the calls cut the loop, the samples
// are those of one call over all of it (an odd last value of the bus aside,
// which only `reverb` takes care of).
class ReverbStream {
public:
    ReverbStream(const std::vector<float>& send, std::vector<float>& music, uint64_t frames, float sample_rate,
                 float decay_time, float damping);
    ~ReverbStream();
    void run_until(uint64_t end);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korva
