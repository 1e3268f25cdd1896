#include "sound_queue.hpp"

#include <algorithm>
#include <vector>

#include "pieces.hpp"
#include "place.hpp"
#include "render_context.hpp"
#include "shaping/saw_voice.hpp"
#include "shaping/sub_voice.hpp"

namespace korva {

namespace {

// Stretches of time per thread: more than one, because the bars are not
// equally busy and a thread that finishes early takes the next stretch.
constexpr size_t STRETCHES_PER_THREAD = 3;

struct Frames {
    uint64_t start, count;
};
Frames frames_of(const PendingSound& sound) {
    return std::visit(
        [](const auto& s) -> Frames {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, PendingPlacement>)
                return {s.start, s.limit};
            else
                return {s.start, s.count};
        },
        sound);
}

// Adds the queued sounds' frames inside [from, to), in queue order. Runs of
// placements go together, so that their low-passes share the vector lanes.
void add_stretch(std::span<const PendingSound> queue, uint64_t from, uint64_t to) {
    std::vector<float> scratch;
    std::vector<const PendingPlacement*> run;
    auto add_run = [&] {
        if (!run.empty()) add_placements(run, from, to, scratch);
        run.clear();
    };
    for (const PendingSound& sound : queue) {
        const Frames f = frames_of(sound);
        if (f.count == 0 || f.start >= to || f.start + f.count <= from) continue;
        if (const auto* p = std::get_if<PendingPlacement>(&sound)) {
            run.push_back(p);
        } else {
            add_run();
            if (const auto* saw = std::get_if<SawNote>(&sound))
                add_saw(*saw, from, to);
            else
                add_sub(std::get<SubNote>(sound), from, to);
        }
    }
    add_run();
}

}  // namespace

void add_sound(RenderContext& ctx, const PendingSound& sound) {
    if (ctx.queue_sounds) {
        ctx.queue.push_back(sound);
        return;
    }
    const Frames f = frames_of(sound);
    add_stretch(std::span<const PendingSound>(&sound, 1), f.start, f.start + f.count);
}

void add_queued_sounds(RenderContext& ctx, const PieceRunner& run) {
    const size_t stretches = run.width > 1 ? STRETCHES_PER_THREAD * run.width : 1;
    const uint64_t frames = ctx.frames;
    const std::span<const PendingSound> queue(ctx.queue);
    // Each stretch adds only into its own frames of the stems and the bus.
    run(stretches, [&](size_t s) {
        const uint64_t from = frames * s / stretches, to = frames * (s + 1) / stretches;
        if (from < to) add_stretch(queue, from, to);
    });
    ctx.queue = {};
}

}  // namespace korva
