#pragma once
// How an editor changes parameters and hears of changes the host makes,
// without knowing which plug-in format carries it. A host layer implements
// EditPath (VST3: IComponentHandler's begin, perform and end edit; CLAP: its
// host's parameter events); an editor implements ParamListener.
//
// Threads: everything here runs on the host's main (UI) thread. Automation
// that reaches the audio thread is not reported through the listener: the
// parameter cells are lock-free, so an editor reads them on its timer.
#include "params.hpp"

namespace korva::plugin {

// An editor's side of a host layer's parameter changes.
class ParamListener {
public:
    // The host set a parameter (a host control, a restored state, a preset):
    // its new value on the normalized scale. Called after the value is in
    // the parameter's cell.
    virtual void param_changed(ParamIndex index, double normalized) = 0;

protected:
    ~ParamListener() = default;
};

// The host layer's side: an editor wraps each gesture (a drag, a click, a
// typed value) in begin_edit and end_edit, with any number of perform_edit
// calls between, so that the host records it as one automation pass and one
// undo step.
class EditPath {
public:
    virtual void begin_edit(ParamIndex index) = 0;
    // Sets the parameter to `normalized` (0..1, clamped and rounded as the
    // parameter's own setter does) at once, then tells the host.
    virtual void perform_edit(ParamIndex index, double normalized) = 0;
    virtual void end_edit(ParamIndex index) = 0;
    // The editor that hears of the host's changes from now on, or null to
    // stop; an editor clears it before it goes away. One listener at a time.
    virtual void set_listener(ParamListener* listener) = 0;

protected:
    ~EditPath() = default;
};

}  // namespace korva::plugin
