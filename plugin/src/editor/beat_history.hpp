#pragma once
// The beats this editor has shown, for back and forward, and the draw of
// "New beat".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "favourites.hpp"

namespace korva::plugin::editor {

class BeatHistory {
public:
    static constexpr size_t CAPACITY = 256;

    // A beat now showing: a new one drops whatever lay ahead of the current
    // place, as a browser's history does; returning to the current one does
    // nothing.
    void visit(Favourite f);
    bool can_back() const { return place_ > 0; }
    bool can_forward() const { return place_ + 1 < visits_.size(); }
    // Moves one place and gives the beat there (the current one when there is
    // nowhere to go).
    Favourite back();
    Favourite forward();
    size_t size() const { return visits_.size(); }

private:
    std::vector<Favourite> visits_;
    size_t place_ = 0;
};

// Draws beat numbers 1..9999 (splitmix64), each different from the one given.
class BeatDraw {
public:
    explicit BeatDraw(uint64_t seed) : state_(seed) {}
    uint32_t next_other_than(uint32_t current);

private:
    uint64_t state_;
};

}  // namespace korva::plugin::editor
