#include "korva/styles.hpp"

#include "compose/scores/scores.hpp"

namespace korva {

namespace {
constexpr KickPattern kp(std::initializer_list<float> s) {
    KickPattern p;
    for (float v : s) p.steps[p.count++] = v;
    return p;
}
}  // namespace

const std::array<std::array<uint8_t, 4>, 10> PROGRESSIONS = {{
    {4, 3, 0, 1}, {1, 0, 4, 5}, {2, 5, 1, 0}, {0, 4, 1, 5}, {4, 5, 0, 0},
    {1, 3, 4, 5}, {0, 0, 4, 3}, {2, 0, 4, 3}, {4, 1, 5, 0}, {0, 5, 4, 5},
}};

// clang-format off
const std::array<StyleRow, STYLE_COUNT> STYLES = {{
    {.id = StyleId::soul, .text_id = "soul", .display_name = "Soul School",
     .tempo_min = 83, .tempo_max = 91, .transpose_min = 4, .transpose_max = 7,
     .swing = 0.57f, .width = 0.55f,
     .progressions = {0, 1, 2, 5, 8}, .progression_count = 5, .chord_rate_draw = true,
     .kick_patterns = {kp({0, 7, 10, 16, 26}), kp({0, 3, 10, 16, 23, 26}), kp({0, 10, 11, 16, 19, 26}), kp({0, 6, 10, 16, 22, 27})}, .kick_pattern_count = 4,
     .drums = {.kick = KickVoice::kick, .backbeat_send = 0.12f, .snare_semitones = 1.0f, .verse_tamb_pair = false, .backbeat_tamb = false, .odd_bar_brake = false, .ghost_snare = true, .percussion = Percussion::hats, .fills = true},
     .bass = {.plays = true, .downbeat_beats = 1.5f, .other_beats = 0.8f, .gain = 1.0f, .cutoff_hz = 700.0f, .saw_layer = false, .sub_note = false},
     .finish = {.drums_lowpass_hz = 12000, .drums_drive = 2.0f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 7000, .music_drive = 0.0f, .voice_drive = 1.8f, .duck_depth = 0.3f, .target_db = {-16.5f, -19.5f, -23.0f, -19.5f}, .reverb_decay_s = 1.5f, .reverb_damping = 0.4f},
     .music = scores::soul},
    {.id = StyleId::orchestra, .text_id = "orchestra", .display_name = "Orchestra",
     .tempo_min = 84, .tempo_max = 97, .transpose_min = 3, .transpose_max = 5,
     .swing = 0.55f, .width = 0.6f,
     .progressions = {0, 1, 5, 8, 3}, .progression_count = 5, .chord_rate_draw = true,
     .kick_patterns = {kp({0, 8, 10, 16, 22, 26}), kp({0, 3, 8, 16, 19, 26}), kp({0, 10, 16, 18, 26})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::kick, .backbeat_send = 0.12f, .snare_semitones = 0.0f, .verse_tamb_pair = false, .backbeat_tamb = false, .odd_bar_brake = false, .ghost_snare = true, .percussion = Percussion::hats, .fills = true},
     .bass = {.plays = true, .downbeat_beats = 1.5f, .other_beats = 0.8f, .gain = 1.0f, .cutoff_hz = 1400.0f, .saw_layer = false, .sub_note = false},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 1.5f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 16000, .music_drive = 0.0f, .voice_drive = 0.0f, .duck_depth = 0.3f, .target_db = {-17.0f, -20.0f, -20.0f, -24.0f}, .reverb_decay_s = 1.5f, .reverb_damping = 0.4f},
     .music = scores::orchestra},
    {.id = StyleId::stadium, .text_id = "stadium", .display_name = "Stadium",
     .tempo_min = 83, .tempo_max = 102, .transpose_min = 1, .transpose_max = 4,
     .swing = 0.51f, .width = 0.6f,
     .progressions = {4, 3, 8, 9}, .progression_count = 4, .chord_rate_draw = true,
     .kick_patterns = {kp({0, 4, 8, 12, 16, 20, 24, 28}), kp({0, 3, 6, 10, 16, 19, 22, 26}), kp({0, 8, 11, 16, 24, 27})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::kick, .backbeat_send = 0.12f, .snare_semitones = 0.0f, .verse_tamb_pair = false, .backbeat_tamb = true, .odd_bar_brake = false, .ghost_snare = false, .percussion = Percussion::hats, .fills = true},
     .bass = {.plays = true, .downbeat_beats = 0.8f, .other_beats = 0.8f, .gain = 0.7f, .cutoff_hz = 900.0f, .saw_layer = true, .sub_note = false},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 1.5f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 16000, .music_drive = 0.0f, .voice_drive = 0.0f, .duck_depth = 0.5f, .target_db = {-17.0f, -19.0f, -20.0f, -24.0f}, .reverb_decay_s = 1.5f, .reverb_damping = 0.4f},
     .music = scores::stadium},
    {.id = StyleId::cold, .text_id = "cold", .display_name = "Cold 808",
     .tempo_min = 86, .tempo_max = 112, .transpose_min = 0, .transpose_max = 3,
     .swing = 0.5f, .width = 0.8f,
     .progressions = {6, 4, 9, 7}, .progression_count = 4, .chord_rate_draw = false,
     .kick_patterns = {kp({0, 3, 16, 19}), kp({0, 6, 16, 22, 25}), kp({0, 3, 6, 16, 22})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::boom_sub, .backbeat_send = 0.55f, .snare_semitones = -4.0f, .verse_tamb_pair = false, .backbeat_tamb = false, .odd_bar_brake = false, .ghost_snare = false, .percussion = Percussion::timp_figure, .fills = false},
     .bass = {.plays = false, .downbeat_beats = 0, .other_beats = 0, .gain = 0, .cutoff_hz = 0, .saw_layer = false, .sub_note = false},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 1.5f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 16000, .music_drive = 0.0f, .voice_drive = 0.0f, .duck_depth = 0.2f, .target_db = {-21.0f, -16.5f, -23.0f, -23.0f}, .reverb_decay_s = 3.2f, .reverb_damping = 0.35f},
     .music = scores::cold},
    {.id = StyleId::maximal, .text_id = "maximal", .display_name = "Maximal",
     .tempo_min = 78, .tempo_max = 94, .transpose_min = 0, .transpose_max = 3,
     .swing = 0.53f, .width = 0.9f,
     .progressions = {3, 9, 7, 4}, .progression_count = 4, .chord_rate_draw = true,
     .kick_patterns = {kp({0, 2, 10, 16, 18, 25, 26}), kp({0, 7, 8, 16, 23, 26}), kp({0, 10, 13, 16, 26, 29})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::kick, .backbeat_send = 0.35f, .snare_semitones = 0.0f, .verse_tamb_pair = false, .backbeat_tamb = false, .odd_bar_brake = false, .ghost_snare = true, .percussion = Percussion::hats, .fills = true},
     .bass = {.plays = true, .downbeat_beats = 1.4f, .other_beats = 1.4f, .gain = 1.0f, .cutoff_hz = 2200.0f, .saw_layer = false, .sub_note = false},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 2.4f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 16000, .music_drive = 0.0f, .voice_drive = 0.0f, .duck_depth = 0.3f, .target_db = {-16.0f, -19.0f, -20.0f, -22.0f}, .reverb_decay_s = 2.6f, .reverb_damping = 0.45f},
     .music = scores::maximal},
    {.id = StyleId::industrial, .text_id = "industrial", .display_name = "Industrial",
     .tempo_min = 75, .tempo_max = 109, .transpose_min = -3, .transpose_max = 2,
     .swing = 0.5f, .width = 0.9f,
     .progressions = {6, 9}, .progression_count = 2, .chord_rate_draw = false,
     .kick_patterns = {kp({0, 3, 6, 16, 19, 22}), kp({0, 6, 12, 16, 22}), kp({0, 1, 10, 16, 17, 26})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::kick_sub, .backbeat_send = 0.05f, .snare_semitones = 0.0f, .verse_tamb_pair = false, .backbeat_tamb = false, .odd_bar_brake = true, .ghost_snare = false, .percussion = Percussion::hook_hats, .fills = true},
     .bass = {.plays = false, .downbeat_beats = 0, .other_beats = 0, .gain = 0, .cutoff_hz = 0, .saw_layer = false, .sub_note = false},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 4.0f, .bass_drive = 3.0f, .music_highpass_hz = 40, .music_lowpass_hz = 16000, .music_drive = 5.0f, .voice_drive = 1.8f, .duck_depth = 0.3f, .target_db = {-16.5f, -17.5f, -20.0f, -21.0f}, .reverb_decay_s = 0.8f, .reverb_damping = 0.6f},
     .music = scores::industrial},
    {.id = StyleId::gospel, .text_id = "gospel", .display_name = "Gospel",
     .tempo_min = 74, .tempo_max = 98, .transpose_min = -1, .transpose_max = 3,
     .swing = 0.54f, .width = 1.0f,
     .progressions = {1, 5, 8, 2}, .progression_count = 4, .chord_rate_draw = true,
     .kick_patterns = {kp({0, 10, 16, 26}), kp({0, 7, 10, 16, 23, 26}), kp({0, 11, 16, 22, 26})}, .kick_pattern_count = 3,
     .drums = {.kick = KickVoice::kick, .backbeat_send = 0.3f, .snare_semitones = 0.0f, .verse_tamb_pair = true, .backbeat_tamb = true, .odd_bar_brake = false, .ghost_snare = true, .percussion = Percussion::hats, .fills = true},
     .bass = {.plays = true, .downbeat_beats = 1.5f, .other_beats = 0.8f, .gain = 1.0f, .cutoff_hz = 1400.0f, .saw_layer = false, .sub_note = true},
     .finish = {.drums_lowpass_hz = 18000, .drums_drive = 1.5f, .bass_drive = 1.6f, .music_highpass_hz = 130, .music_lowpass_hz = 16000, .music_drive = 0.0f, .voice_drive = 0.0f, .duck_depth = 0.2f, .target_db = {-18.5f, -19.5f, -20.5f, -20.5f}, .reverb_decay_s = 2.6f, .reverb_damping = 0.45f},
     .music = scores::gospel},
}};
// clang-format on

const StyleRow& style_row(uint64_t style) { return STYLES[style % STYLE_COUNT]; }

std::optional<size_t> find_style(std::string_view text) {
    for (size_t i = 0; i < STYLE_COUNT; ++i)
        if (text == STYLES[i].text_id || text == STYLES[i].display_name) return i;
    if (text.size() == 1 && text[0] >= '0' && text[0] < char('0' + STYLE_COUNT))
        return static_cast<size_t>(text[0] - '0');
    return std::nullopt;
}

}  // namespace korva
