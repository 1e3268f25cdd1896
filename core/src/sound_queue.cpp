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

// The frames of a stretch are worked through in chunks. In each chunk the
// low-passed placements and the saw notes are worked out first, four at a
// time side by side, then every sound sounding in the chunk adds its frames
// in queue order. A sound that began before the stretch is worked through
// from its own start, since its filters and phases run through every frame;
// only its frames inside the stretch are added.
constexpr uint64_t CHUNK = SAW_STEPS_MAX;

struct Cursor {
    PlacementCursor placement;
    SawCursor saw;
    SubCursor sub;
};

void add_stretch(std::span<const PendingSound> queue, uint64_t from, uint64_t to) {
    std::vector<const PendingSound*> sounds;  // those reaching into the stretch, in queue order
    std::vector<Frames> frames;
    for (const PendingSound& sound : queue) {
        const Frames f = frames_of(sound);
        if (f.count == 0 || f.start >= to || f.start + f.count <= from) continue;
        sounds.push_back(&sound);
        frames.push_back(f);
    }
    const size_t n = sounds.size();
    if (n == 0) return;
    std::vector<Cursor> cursors(n);
    for (size_t i = 0; i < n; ++i)
        if (const auto* saw = std::get_if<SawNote>(sounds[i])) cursors[i].saw.phase = saw->phase;
    std::vector<size_t> by_start(n);
    for (size_t i = 0; i < n; ++i) by_start[i] = i;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](size_t x, size_t y) { return frames[x].start < frames[y].start; });

    std::vector<size_t> active;  // sounding in the chunk, in queue order
    std::vector<uint64_t> steps, first;
    std::vector<float*> row;
    std::vector<float> scratch;
    size_t joined = 0;
    uint64_t a0 = frames[by_start[0]].start;
    while (a0 < to) {
        // Chunks end at the stretch's start, so that each is either added or not.
        const uint64_t a1 = std::min(a0 + CHUNK, a0 < from ? from : to);
        for (; joined < n && frames[by_start[joined]].start < a1; ++joined)
            active.insert(std::lower_bound(active.begin(), active.end(), by_start[joined]), by_start[joined]);
        if (active.empty()) {
            if (joined == n) break;
            a0 = frames[by_start[joined]].start;
            continue;
        }
        const bool adding = a0 >= from;
        const size_t m = active.size();
        steps.resize(m);
        first.resize(m);
        row.assign(m, nullptr);
        size_t room = 0;
        for (size_t q = 0; q < m; ++q) {
            const Frames& f = frames[active[q]];
            first[q] = std::max(a0, f.start) - f.start;
            steps[q] = std::min(a1, f.start + f.count) - std::max(a0, f.start);
            const PendingSound& sound = *sounds[active[q]];
            if (const auto* p = std::get_if<PendingPlacement>(&sound); p != nullptr && p->lowpass)
                room += CHUNK;
            else if (std::holds_alternative<SawNote>(sound))
                room += 2 * CHUNK;
        }
        scratch.resize(std::max(scratch.size(), room));
        room = 0;
        for (size_t q = 0; q < m; ++q) {
            const PendingSound& sound = *sounds[active[q]];
            if (const auto* p = std::get_if<PendingPlacement>(&sound); p != nullptr && p->lowpass) {
                row[q] = scratch.data() + room;
                room += CHUNK;
            } else if (std::holds_alternative<SawNote>(sound)) {
                row[q] = scratch.data() + room;
                room += 2 * CHUNK;
            }
        }

        // Worked out four at a time: low-passed placements, then saw notes.
        {
            std::array<const PendingPlacement*, 4> p{};
            std::array<PlacementCursor*, 4> c{};
            std::array<uint64_t, 4> k{};
            std::array<float*, 4> r{};
            size_t used = 0;
            for (size_t q = 0; q < m; ++q) {
                const auto* pl = std::get_if<PendingPlacement>(sounds[active[q]]);
                if (pl == nullptr || !pl->lowpass) continue;
                p[used] = pl;
                c[used] = &cursors[active[q]].placement;
                k[used] = steps[q];
                r[used] = row[q];
                if (++used == 4) {
                    lowpass_steps(p.data(), c.data(), k.data(), used, r.data());
                    used = 0;
                }
            }
            if (used > 0) lowpass_steps(p.data(), c.data(), k.data(), used, r.data());
        }
        {
            std::array<const SawNote*, 4> s{};
            std::array<SawCursor*, 4> c{};
            std::array<uint64_t, 4> k{};
            std::array<float*, 4> r{};
            size_t used = 0;
            for (size_t q = 0; q < m; ++q) {
                const auto* saw = std::get_if<SawNote>(sounds[active[q]]);
                if (saw == nullptr) continue;
                s[used] = saw;
                c[used] = &cursors[active[q]].saw;
                k[used] = steps[q];
                r[used] = row[q];
                if (++used == 4) {
                    saw_steps(s.data(), c.data(), k.data(), used, r.data());
                    used = 0;
                }
            }
            if (used > 0) saw_steps(s.data(), c.data(), k.data(), used, r.data());
        }

        // Added in queue order; sounds that are through leave.
        size_t kept = 0;
        for (size_t q = 0; q < m; ++q) {
            const size_t i = active[q];
            const PendingSound& sound = *sounds[i];
            Cursor& c = cursors[i];
            bool through;
            if (const auto* p = std::get_if<PendingPlacement>(&sound)) {
                if (p->lowpass) {
                    if (adding) add_worked_out(*p, row[q], first[q], c.placement.done - first[q]);
                } else {
                    step_unfiltered(*p, c.placement, steps[q], adding);
                }
                through = c.placement.ended || c.placement.done == p->limit;
            } else if (const auto* saw = std::get_if<SawNote>(&sound)) {
                if (adding) add_saw_frames(*saw, row[q], first[q], steps[q]);
                through = c.saw.done == saw->count;
            } else {
                const SubNote& sub = std::get<SubNote>(sound);
                step_sub(sub, c.sub, steps[q], adding);
                through = c.sub.done == sub.count;
            }
            if (!through) active[kept++] = i;
        }
        active.resize(kept);
        a0 = a1;
    }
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
