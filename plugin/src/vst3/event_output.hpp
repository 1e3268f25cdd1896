#pragma once
// The engine's notes into the host's event output ("Notes Out"), each placed
// at its sample within the host block (the slicer counts them from there).
#include <cstdint>

#include "engine.hpp"
#include "pluginterfaces/vst/ivstevents.h"

namespace korva::vst3 {

class EventOutput final : public plugin::NoteSink {
public:
    explicit EventOutput(Steinberg::Vst::IEventList* list) : list_(list) {}

    void send(const plugin::NoteOut& note) override;

private:
    Steinberg::Vst::IEventList* list_;
};

}  // namespace korva::vst3
