#include "korva/note_record.hpp"

namespace korva {

Instrument instrument_named(std::string_view name) {
    for (size_t i = 0; i + 1 < INSTRUMENT_COUNT; ++i)
        if (INSTRUMENT_NAMES[i] == name) return static_cast<Instrument>(i);
    return Instrument::other;
}

}  // namespace korva
