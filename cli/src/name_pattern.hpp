#pragma once
// --name: the pattern that names each loop's folder (or, with --flat, the
// front of its file names) from the loop's facts.
#include <cstdint>
#include <string>
#include <vector>

namespace korva::cli {

// What a name can say about a loop, all known before it is rendered.
struct NameFields {
    std::string style_id;    // "cold", the field {sound}
    std::string style_name;  // "Cold 808", the field {Sound}
    uint32_t beat = 0;
    float tempo = 0.0f;  // as rendered
    std::string key;     // "F minor"
    std::string Key;     // "Fm"
};

inline constexpr const char* DEFAULT_NAME_PATTERN = "{sound}-{beat}";

class NamePattern {
public:
    // Throws UsageError for an unknown field, a brace that opens or closes no
    // field, or a path separator.
    explicit NamePattern(const std::string& text);
    // The name, checked as a file name (throws UsageError if it is not one).
    std::string name(const NameFields& fields) const;
    const std::string& text() const { return text_; }

private:
    enum class Field { text, style_id, style_name, beat, beat4, tempo, key, Key };
    struct Piece {
        Field field;
        std::string text;
    };
    std::string text_;
    std::vector<Piece> pieces_;
};

// "F minor" -> "Fm".
std::string short_key(const std::string& key);

}  // namespace korva::cli
