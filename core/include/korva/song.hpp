#pragma once
// The song form every loop shares: 24 bars in five sections, and the one way
// the parts say in which bars something plays.
#include <cstdint>
#include <string>

namespace korva {

inline constexpr uint64_t BARS = 24;

enum class Section : uint8_t {
    intro,  // bars 0-3: no drums
    verse,  // bars 4-11: the first groove
    hook,   // bars 12-19: the second groove, with extra parts
    tail,   // bars 20-21: the drums go on after the hook
    outro,  // bars 22-23: no drums
};

constexpr Section section_of(uint64_t b) {
    if (b <= 3) return Section::intro;
    if (b <= 11) return Section::verse;
    if (b <= 19) return Section::hook;
    if (b <= 21) return Section::tail;
    return Section::outro;
}

// A set of the loop's bars.
class Bars {
public:
    constexpr explicit Bars(uint32_t mask) : mask_(mask & ALL_MASK) {}
    constexpr bool contains(uint64_t b) const { return b < BARS && ((mask_ >> b) & 1u) != 0; }

    friend constexpr Bars operator|(Bars a, Bars c) { return Bars(a.mask_ | c.mask_); }
    friend constexpr Bars operator&(Bars a, Bars c) { return Bars(a.mask_ & c.mask_); }
    friend constexpr Bars operator~(Bars a) { return Bars(~a.mask_); }
    friend constexpr bool operator==(Bars a, Bars c) = default;

    static constexpr Bars of(Section s) {
        uint32_t m = 0;
        for (uint64_t b = 0; b < BARS; ++b)
            if (section_of(b) == s) m |= 1u << b;
        return Bars(m);
    }
    // The first bar of a section.
    static constexpr Bars first_of(Section s) {
        for (uint64_t b = 0; b < BARS; ++b)
            if (section_of(b) == s) return Bars(1u << b);
        return Bars(0);
    }
    // Bars b with b mod n = r.
    static constexpr Bars every(uint64_t n, uint64_t r) {
        uint32_t m = 0;
        for (uint64_t b = 0; b < BARS; ++b)
            if (b % n == r) m |= 1u << b;
        return Bars(m);
    }

private:
    static constexpr uint32_t ALL_MASK = (1u << BARS) - 1u;
    uint32_t mask_;
};

inline constexpr Bars ALL_BARS{~0u};
inline constexpr Bars INTRO = Bars::of(Section::intro);
inline constexpr Bars VERSE = Bars::of(Section::verse);
inline constexpr Bars HOOK = Bars::of(Section::hook);
inline constexpr Bars TAIL = Bars::of(Section::tail);
inline constexpr Bars OUTRO = Bars::of(Section::outro);
inline constexpr Bars DRUM_BARS = VERSE | HOOK | TAIL;
inline constexpr Bars EVEN_BARS = Bars::every(2, 0);
inline constexpr Bars ODD_BARS = Bars::every(2, 1);

// A bar as an editor draws it: where it starts, its section, its chord.
struct BarOutline {
    uint64_t start = 0;
    Section section = Section::intro;
    std::string chord;  // label, "Em7"
};

}  // namespace korva
