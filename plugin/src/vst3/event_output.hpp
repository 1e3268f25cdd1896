#pragma once
// The engine's notes into the host's event output ("Notes Out"), each placed
// at its sample within the host block.
#include <cstdint>

#include "engine.hpp"
#include "pluginterfaces/vst/ivstevents.h"

namespace korva::vst3 {

class EventOutput final : public plugin::NoteSink {
public:
    // `base`: the host block's sample at which the engine block starts.
    EventOutput(Steinberg::Vst::IEventList* list, int32_t base) : list_(list), base_(base) {}
    // The same output for an engine block starting `later` samples on.
    EventOutput at(int32_t later) const { return {list_, base_ + later}; }

    void send(const plugin::NoteOut& note) override;

private:
    Steinberg::Vst::IEventList* list_;
    int32_t base_;
};

}  // namespace korva::vst3
