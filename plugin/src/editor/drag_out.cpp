#include "drag_out.hpp"

#include <cmath>
#include <cstdio>

#include "korva/styles.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor {

namespace {

bool is_stem(DragItem item) { return item >= DragItem::drums && item <= DragItem::voice; }
size_t stem_of(DragItem item) { return static_cast<size_t>(item) - static_cast<size_t>(DragItem::drums); }

// "103" or "103.5", as the editor shows a tempo.
std::string bpm_text(float tempo) {
    const long tenths = std::lround(static_cast<double>(tempo) * 10.0);
    char text[32];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%ld", tenths / 10);
    else
        std::snprintf(text, sizeof text, "%ld.%ld", tenths / 10, tenths % 10);
    return text;
}

// "Drums -6.0 dB", as the level reads in the editor.
std::string level_part(size_t stem, float gain) {
    std::string text = gain_to_text(gain);
    if (text != "-inf" && text.front() != '-') text = "+" + text;
    return std::string(STEM_NAMES[stem]) + " " + text + " dB";
}

std::string style_beat(const DragOrder& order) {
    return std::string(STYLES[order.key.style].display_name) + " " + std::to_string(order.key.beat);
}

}  // namespace

float file_gain(float gain) { return gain_to_text(gain) == "0.0" ? 1.0f : gain; }

std::string drag_title(const DragOrder& order) {
    return style_beat(order) + " - " + bpm_text(order.tempo) + " bpm " + order.key_text;
}

std::string_view drag_item_name(DragItem item) {
    switch (item) {
        case DragItem::midi: return "MIDI";
        case DragItem::audio: return "Audio";
        case DragItem::stems: return "All stems";
        default: return STEM_NAMES[stem_of(item)];
    }
}

std::string drag_label(const DragOrder& order) {
    std::string text = style_beat(order) + " · " + bpm_text(order.tempo) + " bpm · " + order.key_text + " · ";
    if (is_stem(order.item) && file_gain(order.gains[stem_of(order.item)]) != 1.0f)
        return text + level_part(stem_of(order.item), order.gains[stem_of(order.item)]);
    text += drag_item_name(order.item);
    if (order.item == DragItem::audio || order.item == DragItem::stems) {
        std::string levels;
        for (size_t s = 0; s < STEM_COUNT; ++s)
            if (file_gain(order.gains[s]) != 1.0f) levels += (levels.empty() ? "" : ", ") + level_part(s, order.gains[s]);
        if (!levels.empty()) text += " (" + levels + ")";
    }
    return text;
}

std::vector<std::string> drag_file_names(const DragOrder& order) {
    const std::string title = drag_title(order) + " - ";
    const auto stem_name = [&](size_t s) {
        return title + (file_gain(order.gains[s]) != 1.0f ? level_part(s, order.gains[s]) : std::string(STEM_NAMES[s])) +
               ".wav";
    };
    switch (order.item) {
        case DragItem::midi: return {title + "MIDI.mid"};
        case DragItem::audio: {
            std::string levels;
            for (size_t s = 0; s < STEM_COUNT; ++s)
                if (file_gain(order.gains[s]) != 1.0f)
                    levels += (levels.empty() ? "" : ", ") + level_part(s, order.gains[s]);
            return {title + "Mix" + (levels.empty() ? "" : " (" + levels + ")") + ".wav"};
        }
        case DragItem::stems: {
            std::vector<std::string> names;
            for (size_t s = 0; s < STEM_COUNT; ++s) names.push_back(stem_name(s));
            return names;
        }
        default: return {stem_name(stem_of(order.item))};
    }
}

std::string drag_loop_folder(const LoopKey& key) {
    std::string name = std::string(STYLES[key.style].text_id) + "-" + std::to_string(key.beat);
    char text[48];
    if (key.tempo > 0.0f) {
        std::snprintf(text, sizeof text, "-%.9gbpm", static_cast<double>(key.tempo));
        name += text;
    }
    if (key.key > 0) name += "-key" + std::to_string(key.key);
    std::snprintf(text, sizeof text, "-%.9gHz", static_cast<double>(key.sample_rate));
    return name + text;
}

}  // namespace korva::plugin::editor
