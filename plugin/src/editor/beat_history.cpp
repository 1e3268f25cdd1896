#include "beat_history.hpp"

namespace korva::plugin::editor {

void BeatHistory::visit(Favourite f) {
    if (!visits_.empty() && visits_[place_] == f) return;
    if (!visits_.empty()) visits_.resize(place_ + 1);
    visits_.push_back(f);
    if (visits_.size() > CAPACITY) visits_.erase(visits_.begin());
    place_ = visits_.size() - 1;
}

Favourite BeatHistory::back() {
    if (can_back()) --place_;
    return visits_.empty() ? Favourite{} : visits_[place_];
}

Favourite BeatHistory::forward() {
    if (can_forward()) ++place_;
    return visits_.empty() ? Favourite{} : visits_[place_];
}

uint32_t BeatDraw::next_other_than(uint32_t current) {
    state_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // One of the 9998 other beats, each as likely.
    uint32_t beat = 1 + static_cast<uint32_t>(z % 9998u);
    if (current >= 1 && current <= 9999 && beat >= current) ++beat;
    return beat;
}

}  // namespace korva::plugin::editor
