#include "render/sound_queue.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "korva/pieces.hpp"
#include "render/place.hpp"
#include "render/saw_voice.hpp"
#include "render/sub_voice.hpp"

namespace korva {

namespace {

// Stretches of time per thread: more than one, because the bars are not
// equally busy and a thread that finishes early takes the next stretch.
constexpr size_t STRETCHES_PER_THREAD = 3;

struct Frames {
    uint64_t start, count;
};
Frames frames_of(const BoundSound& sound) {
    return std::visit(
        [](const auto& s) -> Frames {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, BoundPlacement>)
                return {s.start, s.limit};
            else
                return {s.start, s.count};
        },
        sound);
}

// The frames of a stretch are worked through in chunks. In each chunk the
// placements (up to sixteen at a time) and the saw notes (four at a time)
// are worked out first, side by side, then every sound sounding in the chunk adds its frames
// in queue order. A sound that began before the stretch is worked through
// from its own start, since its filters and phases run through every frame;
// only its frames inside the stretch are added.
constexpr uint64_t CHUNK = SAW_STEPS_MAX;
// Low-passed placements' rows are written in whole runs of eight frames.
static_assert(CHUNK % 8 == 0);

struct Cursor {
    PlacementCursor placement;
    SawCursor saw;
    SubCursor sub;
};

// Rows of worked-out frames: one chunk for a placement, a chunk of left and
// right pairs for a saw note, none for a sub note.
uint64_t row_size(const BoundSound& sound) {
    if (std::holds_alternative<BoundPlacement>(sound)) return CHUNK;
    return std::holds_alternative<BoundSawNote>(sound) ? 2 * CHUNK : 0;
}

// One sound sounding in a chunk.
struct Active {
    size_t sound;    // position among the stretch's sounds
    uint64_t first;  // its first frame in the chunk, counted from its start
    uint64_t steps;  // its frames in the chunk
    float* row;      // where its frames are worked out, if they are
};

// Calls work(sounds, cursors, steps, used, rows) on the active sounds of
// type T, up to N at a time in their order.
template <size_t N, typename T, typename C, typename Work>
void in_groups(const std::vector<Active>& active, const std::vector<const BoundSound*>& sounds,
               std::vector<Cursor>& cursors, C Cursor::*member, bool (*wanted)(const T&), Work work) {
    std::array<const T*, N> s{};
    std::array<C*, N> c{};
    std::array<uint64_t, N> k{};
    std::array<float*, N> r{};
    size_t used = 0;
    for (const Active& a : active) {
        const auto* sound = std::get_if<T>(sounds[a.sound]);
        if (sound == nullptr || !wanted(*sound)) continue;
        s[used] = sound;
        c[used] = &(cursors[a.sound].*member);
        k[used] = a.steps;
        r[used] = a.row;
        if (++used == N) {
            work(s.data(), c.data(), k.data(), used, r.data());
            used = 0;
        }
    }
    if (used > 0) work(s.data(), c.data(), k.data(), used, r.data());
}

bool lowpassed(const BoundPlacement& p) { return p.lowpass; }
bool unfiltered(const BoundPlacement& p) { return !p.lowpass; }
bool every(const BoundSawNote&) { return true; }

// Adds the chunk's frames of one sound (or, when not `adding`, only moves
// it on); true when the sound is through.
bool add_chunk(const BoundSound& sound, Cursor& c, const Active& a, bool adding) {
    if (const auto* p = std::get_if<BoundPlacement>(&sound)) {
        if (adding)
            add_worked_out(*p, a.row, a.first, c.placement.done - a.first);
        else if (!p->lowpass)
            skip_unfiltered(*p, c.placement, a.steps);
        return c.placement.ended || c.placement.done == p->limit;
    }
    if (const auto* saw = std::get_if<BoundSawNote>(&sound)) {
        if (adding) add_saw_frames(*saw, a.row, a.first, a.steps);
        return c.saw.done == saw->count;
    }
    const BoundSubNote& sub = std::get<BoundSubNote>(sound);
    step_sub(sub, c.sub, a.steps, adding);
    return c.sub.done == sub.count;
}

}  // namespace

// The state of a stretch's adding between calls: the sounds reaching into it,
// their cursors, those sounding, and the frame the next chunk starts at.
struct SoundAdder::State {
    uint64_t from, to;
    std::vector<const BoundSound*> sounds;  // those reaching into the stretch, in queue order
    std::vector<Frames> frames;
    std::vector<Cursor> cursors;
    std::vector<size_t> by_start;
    std::vector<size_t> sounding;  // in queue order
    std::vector<Active> active;
    std::vector<float> scratch;
    size_t joined = 0;
    uint64_t a0 = 0;
};

SoundAdder::SoundAdder(std::span<const BoundSound> queue, uint64_t from, uint64_t to)
    : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.from = from;
    st.to = to;
    for (const BoundSound& sound : queue) {
        const Frames f = frames_of(sound);
        if (f.count == 0 || f.start >= to || f.start + f.count <= from) continue;
        st.sounds.push_back(&sound);
        st.frames.push_back(f);
    }
    const size_t n = st.sounds.size();
    st.cursors.resize(n);
    for (size_t i = 0; i < n; ++i)
        if (const auto* saw = std::get_if<BoundSawNote>(st.sounds[i])) st.cursors[i].saw.phase = saw->phase;
    st.by_start.resize(n);
    for (size_t i = 0; i < n; ++i) st.by_start[i] = i;
    std::stable_sort(st.by_start.begin(), st.by_start.end(),
                     [&](size_t x, size_t y) { return st.frames[x].start < st.frames[y].start; });
    st.a0 = n == 0 ? to : st.frames[st.by_start[0]].start;
}

SoundAdder::~SoundAdder() = default;

void SoundAdder::add_until(uint64_t end) {
    State& st = *state_;
    const uint64_t from = st.from, to = std::min(end, st.to);
    const std::vector<const BoundSound*>& sounds = st.sounds;
    const std::vector<Frames>& frames = st.frames;
    const size_t n = sounds.size();
    uint64_t& a0 = st.a0;
    while (a0 < to) {
        // Chunks end at the stretch's start, so that each is either added or
        // not, and where this call ends.
        const uint64_t a1 = std::min(a0 + CHUNK, a0 < from ? from : to);
        for (; st.joined < n && frames[st.by_start[st.joined]].start < a1; ++st.joined)
            st.sounding.insert(std::lower_bound(st.sounding.begin(), st.sounding.end(), st.by_start[st.joined]),
                               st.by_start[st.joined]);
        if (st.sounding.empty()) {
            a0 = st.joined == n ? st.to : frames[st.by_start[st.joined]].start;
            continue;
        }

        uint64_t room = 0;
        for (const size_t i : st.sounding) room += row_size(*sounds[i]);
        st.scratch.resize(std::max<size_t>(st.scratch.size(), room));
        st.active.clear();
        room = 0;
        for (const size_t i : st.sounding) {
            const Frames& f = frames[i];
            const uint64_t size = row_size(*sounds[i]);
            st.active.push_back({.sound = i,
                                 .first = std::max(a0, f.start) - f.start,
                                 .steps = std::min(a1, f.start + f.count) - std::max(a0, f.start),
                                 .row = size > 0 ? st.scratch.data() + room : nullptr});
            room += size;
        }

        const bool adding = a0 >= from;
        in_groups<LOWPASS_AT_ONCE, BoundPlacement>(st.active, sounds, st.cursors, &Cursor::placement, lowpassed,
                                                   lowpass_steps);
        if (adding)
            in_groups<LOWPASS_AT_ONCE, BoundPlacement>(st.active, sounds, st.cursors, &Cursor::placement, unfiltered,
                                                       resample_steps);
        in_groups<4, BoundSawNote>(st.active, sounds, st.cursors, &Cursor::saw, every, saw_steps);

        st.sounding.clear();
        for (const Active& a : st.active)
            if (!add_chunk(*sounds[a.sound], st.cursors[a.sound], a, adding)) st.sounding.push_back(a.sound);
        a0 = a1;
    }
}

namespace {
void add_stretch(std::span<const BoundSound> queue, uint64_t from, uint64_t to) {
    SoundAdder(queue, from, to).add_until(to);
}
}  // namespace

void add_sounds(std::span<const BoundSound> queue, uint64_t frames, const PieceRunner& run) {
    const size_t stretches = run.width > 1 ? STRETCHES_PER_THREAD * run.width : 1;
    // Each stretch adds only into its own frames of the stems and the bus.
    run(stretches, [&](size_t s) {
        const uint64_t from = frames * s / stretches, to = frames * (s + 1) / stretches;
        if (from < to) add_stretch(queue, from, to);
    });
}

std::vector<BoundSound> bind_sounds(std::span<const QueuedSound> sounds, const Bank& bank, Stems& stems,
                                    std::vector<float>& send) {
    std::vector<BoundSound> bound;
    bound.reserve(sounds.size());
    const float* samples = bank.samples.data();
    for (const QueuedSound& sound : sounds) {
        if (const auto* p = std::get_if<QueuedPlacement>(&sound))
            bound.push_back(BoundPlacement{*p, samples + p->offset, stems[p->stem].data() + 2 * p->start,
                                           send.data() + 2 * p->start});
        else if (const auto* saw = std::get_if<QueuedSawNote>(&sound))
            bound.push_back(BoundSawNote{*saw, stems[saw->stem].data() + 2 * saw->start, send.data() + 2 * saw->start});
        else {
            const auto& sub = std::get<QueuedSubNote>(sound);
            bound.push_back(BoundSubNote{sub, stems[BASS].data() + 2 * sub.start});
        }
    }
    return bound;
}

}  // namespace korva
