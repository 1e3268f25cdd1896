#include "fake_context.hpp"

#include <cmath>
#include <cstdio>

#include "param_text.hpp"

namespace korva::plugin::editor::testing {

constexpr double LAST_STYLE = STYLE_COUNT - 1;

std::string to_string(const Edit& e) {
    const char* kinds[] = {"begin", "perform", "end"};
    std::string s = kinds[e.kind];
    s += ' ';
    s += param_row(e.param).id;
    if (e.kind == Edit::perform) {
        char value[32];
        std::snprintf(value, sizeof value, " %.9f", e.value);
        s += value;
    }
    return s;
}

FakeHost::FakeHost() {
    for (ParamIndex g : STEM_GAINS) values[static_cast<size_t>(g)] = static_cast<double>(gain_to_normalized(1.0f));
}

EditorContext FakeHost::context(Favourites* favourites, uint64_t seed) {
    EditorContext c;
    c.params = this;
    c.edits = this;
    c.playing = this;
    c.favourites = favourites;
    c.clock = this;
    c.drag_files = this;
    c.seed = seed;
    return c;
}

void FakeHost::begin_edit(ParamIndex index) { edits.push_back({Edit::begin, index, 0.0}); }
void FakeHost::perform_edit(ParamIndex index, double normalized) {
    edits.push_back({Edit::perform, index, normalized});
    if (apply) values[static_cast<size_t>(index)] = normalized;
}
void FakeHost::end_edit(ParamIndex index) { edits.push_back({Edit::end, index, 0.0}); }

uint32_t FakeHost::beat() const {
    return static_cast<uint32_t>(std::lround(values[static_cast<size_t>(ParamIndex::beat)] * 9998.0)) + 1;
}
uint32_t FakeHost::style() const {
    return static_cast<uint32_t>(std::lround(values[static_cast<size_t>(ParamIndex::style)] * LAST_STYLE));
}
void FakeHost::set_beat(uint32_t beat) { values[static_cast<size_t>(ParamIndex::beat)] = (beat - 1) / 9998.0; }
void FakeHost::set_style(uint32_t style) { values[static_cast<size_t>(ParamIndex::style)] = style / LAST_STYLE; }

}  // namespace korva::plugin::editor::testing
