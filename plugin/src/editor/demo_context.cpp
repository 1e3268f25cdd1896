#include "demo_context.hpp"

#include <chrono>

#include "param_text.hpp"
#include "styles.hpp"

namespace korva::plugin::editor {

namespace {

uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr std::array<const char*, 12> KEYS = {"A minor", "B minor",  "C minor", "C# minor", "D minor", "E minor",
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
    f->style = style;
    f->beat = beat;
    const uint32_t tempo_span = static_cast<uint32_t>(row.tempo_max - row.tempo_min) + 1;
    f->tempo = row.tempo_min + static_cast<float>(seed % tempo_span);
    f->key_text = KEYS[(seed >> 8) % KEYS.size()];
    const auto& chords = PROGRESSIONS[(seed >> 16) % PROGRESSIONS.size()];
    f->chord_text = std::string(chords[0]) + " \xc2\xb7 " + chords[1] + " \xc2\xb7 " + chords[2] + " \xc2\xb7 " + chords[3];
    const size_t intro = (seed >> 24) % 2 ? 4 : 2, outro = (seed >> 25) % 2 ? 4 : 2;
    const bool two_bar_chords = (seed >> 26) % 2;
    for (size_t bar = 0; bar < LOOP_BARS; ++bar) {
        const size_t body = bar - intro;
        f->sections[bar] = bar < intro                 ? Section::intro
                           : bar >= LOOP_BARS - outro  ? Section::outro
                           : (body / 8) % 2 == 0       ? Section::verse
                                                       : Section::hook;
        f->bar_chords[bar] = chords[(two_bar_chords ? bar / 2 : bar) % 4];
    }
    // Eight columns a bar: hits on the beats, louder in the hook.
    constexpr size_t COLUMNS = LOOP_BARS * 8;
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        f->envelopes[s].resize(COLUMNS);
        for (size_t c = 0; c < COLUMNS; ++c) {
            const size_t bar = c / 8, step = c % 8;
            const Section sec = f->sections[bar];
            uint64_t r = mix64(seed ^ (s * 1000003u + c));
            int level = static_cast<int>(r % 40);
            switch (s) {
                case 0: level += step % 2 == 0 ? 150 : 60; break;
                case 1: level += step < 3 ? 150 : 90; break;
                case 2: level += 110 + static_cast<int>(step) * 4; break;
                default: level += (bar % 2 == 1 && step > 3) ? 160 : 40; break;
            }
            if (sec == Section::intro) level = s == 2 ? level * 2 / 3 : level / 4;
            if (sec == Section::outro) level = level * static_cast<int>(LOOP_BARS * 8 - c) / static_cast<int>(outro * 8 + 8);
            if (sec == Section::hook) level = level * 5 / 4;
            f->envelopes[s][c] = static_cast<float>(std::min(level, 255)) / 255.0f;
        }
    }
    return f;
}

DemoContext::DemoContext(std::filesystem::path favourites_file)
    : favourites_(std::move(favourites_file)), start_ms_(0) {
    values_[0] = 0.0;
    values_[1] = 0.0;
    for (size_t i = 2; i < PARAM_COUNT; ++i) values_[i] = static_cast<double>(gain_to_normalized(1.0f));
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
    if (index == ParamIndex::sound || index == ParamIndex::beat) asked_ms_ = now_ms();
}

void DemoContext::poll(PlayingState& state) {
    const uint64_t now = now_ms();
    const uint32_t style = static_cast<uint32_t>(values_[0].load() * 6.0 + 0.5);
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
    state.render = style == made_style_ && beat == made_beat_ ? RenderState::ready : RenderState::rendering;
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

std::unique_ptr<DemoContext> make_demo_context() {
    return std::make_unique<DemoContext>(default_favourites_file());
}

}  // namespace korva::plugin::editor
