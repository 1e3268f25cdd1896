#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compose/placing.hpp"
#include "compose/synth_notes.hpp"
#include "render/render.hpp"
#include "render/sound_queue.hpp"

using namespace korva;

namespace {

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Added in order a stretch at a time, cut anywhere (inside a chunk, inside a
// run of eight or sixteen frames, one frame at a time, before the first
// sound), the queue gives the bits of one call over the whole loop: placements
// with and without the low-pass, overlapping saw notes and sub notes.
TEST(SoundQueue, AddedInStretchesCutAnywhereGivesTheBitsOfOneCall) {
    constexpr uint64_t FRAMES = 9000;
    std::vector<float> samples(5000);
    uint32_t r = 4242;
    for (float& x : samples) {
        r = r * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(r)) * 0x1p-31f;
    }
    const Bank bank(samples, {{"hit", 0.0f, 0, samples.size()}});
    Composer ctx(bank, FRAMES, 48000.0f, 0.5f, 0.5f, 9);
    for (uint64_t i = 0; i < 24; ++i) {
        const float cutoff = i % 3 == 0 ? 16000.0f : 900.0f + 400.0f * static_cast<float>(i);
        place(ctx, i % 4, 37 * i, 1200 + 91 * i, static_cast<float>(i % 7) - 3.5f, 5 + 353 * i,
              {.seconds = 0.05f, .gain = 0.7f, .pan = 0.3f, .send = 0.25f, .cutoff = cutoff});
    }
    for (uint64_t i = 0; i < 5; ++i)
        saw_voice(ctx, MUSIC, 57.0f + 4.0f * static_cast<float>(i), 700 * i + 3,
                  {.seconds = 0.06f, .level = 0.2f, .cutoff = 1200.0f, .sweep = 0.6f, .width = 0.8f, .send = 0.2f});
    sub_voice(ctx, 33.0f, 100, 0.1f, 0.5f, 1.5f);
    sub_voice(ctx, 40.0f, 4000, 0.08f, 0.5f, 0.0f);
    ASSERT_EQ(ctx.queue.size(), 31u);

    const Rendered whole = render(ctx.queue, bank, FRAMES);
    Rendered cut;
    for (auto& stem : cut.stems) stem.assign(2 * FRAMES, 0.0f);
    cut.send.assign(2 * FRAMES, 0.0f);
    const std::vector<BoundSound> bound = bind_sounds(ctx.queue, bank, cut.stems, cut.send);
    SoundAdder adder(bound, 0, FRAMES);
    for (uint64_t end : {1u, 2u, 5u, 13u, 16u, 333u, 1024u, 1025u, 2047u, 2050u, 4100u, 8999u, 9000u})
        adder.add_until(end);
    for (size_t s = 0; s < STEM_COUNT; ++s) EXPECT_TRUE(same_bits(cut.stems[s], whole.stems[s])) << "stem " << s;
    EXPECT_TRUE(same_bits(cut.send, whole.send));
}
