#include "demo_context.hpp"

#include <chrono>

#include "korva/song.hpp"
#include "korva/styles.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor {

namespace {

uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr std::array<const char*, 12> KEYS = {"A minor", "B minor",  "C minor", "C# minor", "D minor",  "E minor",
                                              "F minor", "F# minor", "G minor", "G# minor", "Bb minor", "Eb minor"};
constexpr std::array<std::array<const char*, 4>, 6> PROGRESSIONS = {{{"Am7", "Dm7", "G7", "Cmaj7"},
                                                                     {"Em7", "A7", "Dmaj7", "Bm7"},
                                                                     {"Cm9", "Fm7", "Bb7", "Ebmaj7"},
                                                                     {"Dm", "Bb", "F", "C"},
                                                                     {"F#m7", "Bm7", "E9", "Amaj7"},
                                                                     {"Gm7", "C9", "Fmaj7", "Dm7"}}};

}  // namespace

std::shared_ptr<const LoopFacts> demo_facts(uint32_t style, uint32_t beat) {
    auto f = std::make_shared<LoopFacts>();
    const uint64_t seed = mix64((static_cast<uint64_t>(style) << 32) ^ beat ^ 0x5eedull);
    const StyleRow& row = STYLES[style % STYLE_COUNT];
    const uint32_t tempo_span = static_cast<uint32_t>(row.tempo_max - row.tempo_min) + 1;
    f->tempo = row.tempo_min + static_cast<float>(seed % tempo_span);
    f->sample_rate = 48000.0f;
    f->key_text = KEYS[(seed >> 8) % KEYS.size()];
    const auto& chords = PROGRESSIONS[(seed >> 16) % PROGRESSIONS.size()];
    f->chord_text =
        std::string(chords[0]) + " \xc2\xb7 " + chords[1] + " \xc2\xb7 " + chords[2] + " \xc2\xb7 " + chords[3];
    const bool two_bar_chords = (seed >> 26) % 2;
    const uint64_t bar_frames = static_cast<uint64_t>(4.0f * 60.0f / f->tempo * f->sample_rate);
    for (size_t bar = 0; bar < LOOP_BARS; ++bar) {
        f->bars[bar].start = bar * bar_frames;
        f->bars[bar].section = section_of(bar);
        f->bars[bar].chord = chords[(two_bar_chords ? bar / 2 : bar) % 4];
    }
    f->frames = LOOP_BARS * bar_frames;
    // Hits on the beats, louder in the hook, no drums in the intro and outro.
    constexpr size_t PER_BAR = COLUMNS_PER_BAR;
    for (size_t s = 0; s < STEM_COUNT; ++s)
        for (size_t c = 0; c < OUTLINE_COLUMNS; ++c) {
            const size_t bar = c / PER_BAR, step = (c % PER_BAR) / 2;
            const Section sec = f->bars[bar].section;
            const uint64_t r = mix64(seed ^ (s * 1000003u + c));
            int level = static_cast<int>(r % 40);
            switch (s) {
                case 0: level += step % 2 == 0 ? 150 : 60; break;
                case 1: level += step < 3 ? 150 : 90; break;
                case 2: level += 110 + static_cast<int>(step) * 4; break;
                default: level += (bar % 2 == 1 && step > 3) ? 160 : 40; break;
            }
            if (sec == Section::intro || sec == Section::outro) level = s == 0 ? 0 : level * 2 / 3;
            if (sec == Section::hook) level = level * 5 / 4;
            f->outline[s][c] = static_cast<float>(std::min(level, 255)) / 400.0f;
        }
    return f;
}

DemoContext::DemoContext(std::filesystem::path favourites_file)
    : favourites_(std::move(favourites_file)), start_ms_(0) {
    for (auto& v : values_) v = 0.0;  // Soul School, beat 1, Key Auto
    for (ParamIndex g : STEM_GAINS) values_[static_cast<size_t>(g)] = static_cast<double>(gain_to_normalized(1.0f));
    start_ms_ = now_ms();
    asked_ms_ = 0;
}

EditorContext DemoContext::context() {
    EditorContext c;
    c.params = this;
    c.edits = this;
    c.playing = this;
    c.favourites = &favourites_;
    c.clock = this;
    c.seed = now_ms();
    return c;
}

double DemoContext::normalized(ParamIndex index) const { return values_[static_cast<size_t>(index)].load(); }

void DemoContext::perform_edit(ParamIndex index, double normalized) {
    values_[static_cast<size_t>(index)] = normalized;
    if (index == ParamIndex::style || index == ParamIndex::beat) asked_ms_ = now_ms();
}

void DemoContext::poll(PlayingState& state) {
    const uint64_t now = now_ms();
    const uint32_t style = static_cast<uint32_t>(values_[0].load() * static_cast<double>(STYLE_COUNT - 1) + 0.5);
    const uint32_t beat = static_cast<uint32_t>(values_[1].load() * 9998.0 + 0.5) + 1;
    const bool current = style == made_style_ && beat == made_beat_;
    if (!current && now - asked_ms_ >= 200) {
        facts_ = demo_facts(style, beat);
        made_style_ = style;
        made_beat_ = beat;
        state.render_ms = static_cast<uint32_t>(now - asked_ms_);
        position_ = 0.0;
    }
    state.facts = facts_;
    state.style = made_style_;
    state.beat = made_beat_;
    state.render = style == made_style_ && beat == made_beat_ ? RenderStatus::ready : RenderStatus::rendering;
    state.sounding = facts_ != nullptr;
    if (facts_ && last_poll_ms_) {
        // 24 bars of four beats at the loop's tempo.
        const double loop_ms = 24.0 * 4.0 * 60000.0 / static_cast<double>(facts_->tempo);
        position_ += static_cast<double>(now - last_poll_ms_) / loop_ms;
        position_ -= static_cast<double>(static_cast<int>(position_));
    }
    last_poll_ms_ = now;
    state.position = position_;
}

uint64_t DemoContext::now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::unique_ptr<DemoContext> make_demo_context() { return std::make_unique<DemoContext>(default_favourites_file()); }

}  // namespace korva::plugin::editor
