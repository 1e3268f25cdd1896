#pragma once
// The instrument as a VST3 object: component, audio processor and edit
// controller in one object. A thin layer over the playback engine: it
// declares the buses and the parameter table's parameters, hands each host
// block to the block slicer, and moves the saved state's bytes.
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "block_events.hpp"
#include "block_slicer.hpp"
#include "edit_path.hpp"
#include "engine.hpp"
#include "event_output.hpp"
#include "params.hpp"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "state.hpp"

namespace korva::vst3 {

enum class Layout : uint8_t {
    mix_and_stems,  // "Mix" plus "Drums", "Bass", "Music", "Voice"
    stereo,         // the mix alone
};

inline constexpr int32_t STEM_BUSES = static_cast<int32_t>(STEM_COUNT);

// IComponent and IEditController both declare setState and getState with the
// same signature; these two give each side its own pair.
class ComponentSide : public Steinberg::Vst::IComponent {
public:
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return set_component_state(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return get_component_state(state); }
    virtual Steinberg::tresult set_component_state(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult get_component_state(Steinberg::IBStream* state) = 0;
};

class ControllerSide : public Steinberg::Vst::IEditController {
public:
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return set_controller_state(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return get_controller_state(state); }
    virtual Steinberg::tresult set_controller_state(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult get_controller_state(Steinberg::IBStream* state) = 0;
};

class Plugin final : public ComponentSide,
                     public Steinberg::Vst::IAudioProcessor,
                     public ControllerSide,
                     public Steinberg::Vst::IProcessContextRequirements,
                     public plugin::EditPath {
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase (shared by the component and controller sides)
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID class_id) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& in,
                                                 Steinberg::Vst::RoutingInfo& out) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // The component state: the saved JSON text.
    Steinberg::tresult set_component_state(Steinberg::IBStream* state) override;
    Steinberg::tresult get_component_state(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 num_ins,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 num_outs) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 size) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IEditController. The controller keeps no state of its own: the
    // parameter values are the component's.
    Steinberg::tresult set_controller_state(Steinberg::IBStream* state) override;
    Steinberg::tresult get_controller_state(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 text) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* text,
                                                        Steinberg::Vst::ParamValue& value) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // The parameters' stored values, and a restore of them that refuses (and
    // changes nothing) when the text is not a saved state.
    plugin::ParamValues state_values() const { return params_.values(); }
    bool restore(std::string_view text);

    plugin::PlaybackEngine& engine() { return *engine_; }

    // EditPath, for an editor: the edits go to the host's component handler
    // (none before the host sets one: the value still changes); the listener
    // hears of setParamNormalized and restored states. Main thread.
    plugin::EditPath& edit_path() { return *this; }
    void begin_edit(plugin::ParamIndex index) override;
    void perform_edit(plugin::ParamIndex index, double normalized) override;
    void end_edit(plugin::ParamIndex index) override;
    void set_listener(plugin::ParamListener* listener) override { listener_ = listener; }

private:
    // Work the next process call does first, on the audio thread.
    enum Pending : uint32_t { pending_initialize = 1, pending_reset = 2 };

    int32_t output_bus_count() const;
    // The host's list for "Notes Out", or null when it offers none or switched the bus off.
    Steinberg::Vst::IEventList* note_output(const Steinberg::Vst::ProcessData& data) const;

    std::atomic<uint32_t> refs_{1};
    uint32_t init_count_ = 0;
    std::unique_ptr<plugin::PlaybackEngine> engine_;
    plugin::BeatParams& params_;
    Steinberg::Vst::IComponentHandler* handler_ = nullptr;
    plugin::ParamListener* listener_ = nullptr;

    Layout layout_ = Layout::mix_and_stems;
    std::array<bool, 1 + STEM_BUSES> output_active_{true, true, true, true, true};
    bool note_input_active_ = true;
    bool note_output_active_ = true;

    std::atomic<bool> active_{false};
    std::atomic<float> sample_rate_{44100.0f};
    // The processing mode of the last setup was offline or prefetch.
    std::atomic<bool> offline_setup_{false};
    std::atomic<uint32_t> pending_{0};

    BlockEvents events_;
    plugin::BlockSlicer slicer_;
};

// A new instance with one reference, as the factory hands it out.
Steinberg::FUnknown* create_plugin();

}  // namespace korva::vst3
