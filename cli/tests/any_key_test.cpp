// Every style in every key: the loop names the key it was asked for, in its
// key text and in beat.mid's key signature, and keeps the beat's tempo, kicks
// and drums; transposed as far as a key takes it, no sample turns NaN or
// infinite.
#include <gtest/gtest.h>
#include <smf.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korva/bank.hpp"
#include "korva/general_midi.hpp"
#include "korva/generator.hpp"
#include "korva/styles.hpp"
#include "midi_file.hpp"

namespace fs = std::filesystem;
using namespace korva;

namespace {

std::vector<uint64_t> kick_starts(const NoteRecord& notes) {
    std::vector<uint64_t> out;
    for (const Note& n : notes)
        if (n.instrument == Instrument::kick || n.instrument == Instrument::boom) out.push_back(n.start);
    return out;
}

// The key signature's sharps (or flats, below zero) and its minor flag, or
// nothing when the file has none.
std::optional<std::pair<int, int>> key_signature(const fs::path& path) {
    std::unique_ptr<smf_t, decltype(&smf_delete)> smf(smf_load(path.c_str()), &smf_delete);
    if (!smf) return std::nullopt;
    while (smf_event_t* e = smf_get_next_event(smf.get()))
        if (smf_event_is_metadata(e) && e->midi_buffer_length == 5 && e->midi_buffer[1] == 0x59)
            return std::pair<int, int>{static_cast<int8_t>(e->midi_buffer[3]), e->midi_buffer[4]};
    return std::nullopt;
}

bool finite(const Stems& stems) {
    for (const auto& stem : stems)
        for (float v : stem)
            if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

class AnyKey : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AnyKey, EveryKey) {
    constexpr float RATE = 8000.0f;
    const uint64_t style = GetParam();
    const fs::path path = fs::temp_directory_path() / ("korva-any-key-" + std::to_string(::getpid()) + ".mid");
    const RenderedLoop own = make(builtin_bank(), style, 7, std::nullopt, RATE, Finish::yes, Notes::yes);
    const std::vector<uint64_t> kicks = kick_starts(own.notes);
    ASSERT_FALSE(kicks.empty());
    for (uint8_t k = 0; k < KEY_COUNT; ++k) {
        const MinorKey key{k};
        const std::string where = std::string(STYLES[style].text_id) + " in " + key_name(key);
        const RenderedLoop loop = make(builtin_bank(), style, 7, std::nullopt, RATE, key, Finish::yes, Notes::yes);
        EXPECT_EQ(loop.key_text, key_name(key)) << where;
        EXPECT_EQ(loop.tempo, own.tempo) << where;
        EXPECT_EQ(loop.frames, own.frames) << where;
        EXPECT_EQ(kick_starts(loop.notes), kicks) << where;
        EXPECT_TRUE(loop.stems[DRUMS] == own.stems[DRUMS]) << where << ": the drums are not pitched with the key";
        EXPECT_TRUE(finite(loop.stems)) << where;
        cli::write_midi(path, loop, RATE, "key");
        EXPECT_EQ(key_signature(path), (std::pair<int, int>{minor_key_fifths(k), 1})) << where;
    }
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Styles, AnyKey, ::testing::Range<uint64_t>(0, STYLE_COUNT),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return std::string(STYLES[info.param].text_id);
                         });
