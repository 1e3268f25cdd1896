#include "name_pattern.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "float_text.hpp"
#include "shown_text.hpp"
#include "usage_error.hpp"

namespace korva::cli {

NamePattern::NamePattern(const std::string& text) : text_(text) {
    static const std::pair<const char*, Field> FIELDS[] = {
        {"sound", Field::style_id}, {"Sound", Field::style_name}, {"beat", Field::beat}, {"beat4", Field::beat4},
        {"tempo", Field::tempo},    {"key", Field::key},          {"Key", Field::Key}};
    const auto refused = [&](const std::string& why) {
        return UsageError("name pattern " + quoted_input(text) + " " + why);
    };
    if (text.empty()) throw refused("is empty");
    if (text.find('/') != std::string::npos) throw refused("has a path separator \"/\"");
    std::string literal;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '}') throw refused("has a \"}\" that closes no field");
        if (text[at] != '{') {
            literal += text[at++];
            continue;
        }
        const size_t end = text.find('}', at);
        if (end == std::string::npos) throw refused("has a \"{\" that opens no field");
        const std::string field = text.substr(at + 1, end - at - 1);
        const auto known = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                                        [&](const auto& f) { return field == f.first; });
        if (known == std::end(FIELDS))
            throw refused("has an unknown field " + quoted_input("{" + field + "}") +
                          ": use {sound}, {Sound}, {beat}, {beat4}, {tempo}, {key} or {Key}");
        if (!literal.empty()) pieces_.push_back({Field::text, std::exchange(literal, {})});
        pieces_.push_back({known->second, {}});
        at = end + 1;
    }
    if (!literal.empty()) pieces_.push_back({Field::text, literal});
}

std::string NamePattern::name(const NameFields& f) const {
    std::string out;
    for (const Piece& p : pieces_) {
        switch (p.field) {
            case Field::text: out += p.text; break;
            case Field::style_id: out += f.style_id; break;
            case Field::style_name: out += f.style_name; break;
            case Field::beat: out += std::to_string(f.beat); break;
            case Field::beat4: {
                char beat[16];
                std::snprintf(beat, sizeof beat, "%04u", f.beat);
                out += beat;
                break;
            }
            case Field::tempo: out += float_text(f.tempo); break;
            case Field::key: out += f.key; break;
            case Field::Key: out += f.Key; break;
        }
    }
    // "." and ".." name no new folder; a staging folder's prefix would be
    // taken for one left by a killed run.
    if (out == "." || out == ".." || out.rfind(".korva-lu-", 0) == 0 || out.find('/') != std::string::npos)
        throw UsageError("name pattern " + quoted_input(text_) + " gives the name " + quoted_input(out) +
                         ", which cannot name a loop");
    return out;
}

std::string short_key(const std::string& key) {
    const size_t space = key.find(' ');
    return key.substr(0, space) + "m";
}

}  // namespace korva::cli
