#include "plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "editor_view.hpp"
#include "identity.hpp"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "streams.hpp"
#include "strings.hpp"

namespace korva::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 NOTE_CHANNELS = 16;

bool iid_is(const TUID iid, const FUID& id) { return FUnknownPrivate::iidEqual(iid, id.toTUID()); }

// Both first channels of an output bus, or none.
bool stereo_channels(const ProcessData& data, int32 bus) {
    if (bus >= data.numOutputs) return false;
    const AudioBusBuffers& b = data.outputs[bus];
    if (b.numChannels < 2 || b.channelBuffers32 == nullptr) return false;
    return b.channelBuffers32[0] != nullptr && b.channelBuffers32[1] != nullptr;
}

// Outputs start silent: the engine leaves a stem output untouched while the
// loop does not sound.
void clear_outputs(ProcessData& data) {
    for (int32 bus = 0; bus < data.numOutputs; ++bus) {
        AudioBusBuffers& b = data.outputs[bus];
        // Zero flags claim no channel as silent, so the host reads the buffers even if only zeros
        // end up in them.
        b.silenceFlags = 0;
        // The 32-bit and 64-bit channel pointers share a union in the VST3 structure, so this one
        // test covers both sample sizes.
        if (b.channelBuffers32 == nullptr) continue;
        for (int32 ch = 0; ch < b.numChannels; ++ch) {
            if (data.symbolicSampleSize == kSample64) {
                if (b.channelBuffers64[ch] != nullptr)
                    std::memset(b.channelBuffers64[ch], 0, sizeof(Sample64) * static_cast<size_t>(data.numSamples));
            } else if (b.channelBuffers32[ch] != nullptr) {
                std::memset(b.channelBuffers32[ch], 0, sizeof(Sample32) * static_cast<size_t>(data.numSamples));
            }
        }
    }
}

bool offline_mode(int32 mode) { return mode == kOffline || mode == kPrefetch; }

plugin::Transport read_transport(const ProcessContext* ctx, double sample_rate) {
    plugin::Transport t;
    // Without a context the transport keeps its default values.
    if (ctx == nullptr) return t;
    t.playing = (ctx->state & ProcessContext::kPlaying) != 0;
    // Fields without their valid flag may hold leftovers, so the tempo stays at its default and
    // the beat position stays empty unless the host vouches for them.
    if (ctx->state & ProcessContext::kTempoValid) t.tempo = ctx->tempo;
    std::optional<double> beats;
    if (ctx->state & ProcessContext::kProjectTimeMusicValid) beats = ctx->projectTimeMusic;
    // VST3 always gives the project time in samples; the other forms are the
    // fallbacks of hosts that do not.
    t.position = plugin::host_position(ctx->projectTimeSamples, std::nullopt, beats, t.tempo, sample_rate);
    return t;
}

}  // namespace

Plugin::Plugin()
    : engine_(std::make_unique<plugin::PlaybackEngine>()), params_(engine_->params()), slicer_(params_, *engine_) {}

Plugin::~Plugin() {
    if (handler_ != nullptr) handler_->release();
}

// Exceptions must not cross into the host, so a failed construction becomes null, which the
// factory reports as out of memory. The cast picks one of the several FUnknown bases.
FUnknown* create_plugin() {
    try {
        return static_cast<IComponent*>(new Plugin());
    } catch (...) {
        return nullptr;
    }
}

// --- FUnknown -------------------------------------------------------------

tresult PLUGIN_API Plugin::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    // Each interface base has its own address, so the cast must match the id asked for. FUnknown
    // is answered through IComponent every time, because COM hosts compare that pointer to tell
    // whether two interfaces belong to one object.
    if (iid_is(iid, FUnknown::iid) || iid_is(iid, IPluginBase::iid) || iid_is(iid, IComponent::iid)) {
        found = static_cast<IComponent*>(this);
    } else if (iid_is(iid, IAudioProcessor::iid)) {
        found = static_cast<IAudioProcessor*>(this);
    } else if (iid_is(iid, IEditController::iid)) {
        found = static_cast<IEditController*>(this);
    } else if (iid_is(iid, IProcessContextRequirements::iid)) {
        found = static_cast<IProcessContextRequirements*>(this);
    }
    *obj = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Plugin::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PLUGIN_API Plugin::release() {
    // The count is kept in a local because the object may be gone by the return. Acquire-release
    // ordering makes other threads' earlier work on the object visible before the delete.
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// --- IPluginBase ----------------------------------------------------------

// Hosts may initialise the component side and the controller side of a
// single-object plug-in separately; both land here.
tresult PLUGIN_API Plugin::initialize(FUnknown*) {
    ++init_count_;
    return kResultOk;
}

tresult PLUGIN_API Plugin::terminate() {
    // Calls are paired by count: after two initialize calls, the first terminate keeps the handler
    // and the second releases it. A surplus terminate leaves the count at zero.
    if (init_count_ > 0) --init_count_;
    if (init_count_ == 0 && handler_ != nullptr) {
        handler_->release();
        handler_ = nullptr;
    }
    return kResultOk;
}

// --- IComponent -----------------------------------------------------------

tresult PLUGIN_API Plugin::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API Plugin::setIoMode(IoMode) { return kResultOk; }

int32_t Plugin::output_bus_count() const { return layout_ == Layout::mix_and_stems ? 1 + STEM_BUSES : 1; }

int32 PLUGIN_API Plugin::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio && dir == kOutput) return output_bus_count();
    if (type == kEvent) return 1;  // "Note Input" and "Notes Out"
    return 0;
}

tresult PLUGIN_API Plugin::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    bus.mediaType = type;
    bus.direction = dir;
    bus.flags = BusInfo::kDefaultActive;
    // The valid indices depend on the current layout, so a host has to ask again after changing
    // the arrangement.
    if (type == kAudio && dir == kOutput && index >= 0 && index < output_bus_count()) {
        bus.channelCount = 2;
        if (index == 0) {
            bus.busType = kMain;
            to_utf16(layout_ == Layout::mix_and_stems ? "Mix" : "Output", bus.name, 128);
        } else {
            bus.busType = kAux;
            // Stems follow the mix, so bus 1 takes STEM_NAMES[0].
            to_utf16(STEM_NAMES[index - 1], bus.name, 128);
        }
        return kResultOk;
    }
    if (type == kEvent && dir == kInput && index == 0) {
        bus.channelCount = NOTE_CHANNELS;
        bus.busType = kMain;
        to_utf16("Note Input", bus.name, 128);
        return kResultOk;
    }
    if (type == kEvent && dir == kOutput && index == 0) {
        bus.channelCount = NOTE_CHANNELS;
        bus.busType = kMain;
        to_utf16("Notes Out", bus.name, 128);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult PLUGIN_API Plugin::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API Plugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (type == kAudio && dir == kOutput && index >= 0 && index < output_bus_count()) {
        // Deactivating an output only keeps its buffers from the engine; clear_outputs still fills
        // them with silence.
        output_active_[static_cast<size_t>(index)] = state != 0;
        return kResultOk;
    }
    if (type == kEvent && dir == kInput && index == 0) {
        note_input_active_ = state != 0;
        return kResultOk;
    }
    if (type == kEvent && dir == kOutput && index == 0) {
        note_output_active_ = state != 0;
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult PLUGIN_API Plugin::setActive(TBool state) {
    // While this flag is set, setBusArrangements and setupProcessing refuse to change the layout
    // or the scratch buffer, which process uses without a lock.
    active_.store(state != 0, std::memory_order_release);
    // Taking the rate and resetting happen on the audio thread, before the
    // first block of the new activation.
    if (state) pending_.fetch_or(pending_initialize | pending_reset, std::memory_order_acq_rel);
    return kResultOk;
}

bool Plugin::restore(std::string_view text) {
    const std::optional<plugin::ParamValues> v = plugin::read_state(text, state_values());
    if (!v) return false;
    params_.set_values(*v);
    return true;
}

tresult Plugin::set_component_state(IBStream* state) {
    try {
        const std::optional<std::string> text = read_to_end(state);
        if (!text || !restore(*text)) return kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
    if (handler_ != nullptr) handler_->restartComponent(kParamValuesChanged);
    if (listener_ != nullptr) {
        for (const plugin::ParamRow& row : plugin::PARAM_TABLE)
            listener_->param_changed(row.index, params_.at(row.index).normalized());
    }
    // While processing is set up, the audio thread re-initialises the engine
    // before its next block: a new request for the restored settings and,
    // unless the transport plays, a restart from the loop's first frame.
    if (active_.load(std::memory_order_acquire))
        pending_.fetch_or(pending_initialize | pending_reset, std::memory_order_acq_rel);
    return kResultOk;
}

tresult Plugin::get_component_state(IBStream* state) {
    try {
        const std::optional<std::string> text = plugin::write_state(state_values());
        if (!text) return kResultFalse;
        return write_all(state, *text) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

// --- IAudioProcessor ------------------------------------------------------

tresult PLUGIN_API Plugin::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                              int32 num_outs) {
    if (active_.load(std::memory_order_acquire)) return kResultFalse;
    if (num_ins < 0 || num_outs < 0) return kInvalidArgument;
    if ((num_ins > 0 && inputs == nullptr) || (num_outs > 0 && outputs == nullptr)) return kInvalidArgument;
    if (num_ins != 0) return kResultFalse;  // an instrument without audio input
    // all_of is true for an empty list, so zero outputs pass this test and are turned down by the
    // count check below.
    const bool all_stereo = std::all_of(outputs, outputs + num_outs,
                                        [](SpeakerArrangement a) { return a == SpeakerArr::kStereo; });
    if (!all_stereo) return kResultFalse;
    Layout next;
    if (num_outs == 1 + STEM_BUSES) {
        next = Layout::mix_and_stems;
    } else if (num_outs == 1) {
        next = Layout::stereo;
    } else {
        return kResultFalse;
    }
    // Asking again for the layout already in use keeps the host's bus activations; a real change
    // switches every output on, since the old flags belonged to other buses.
    if (next != layout_) {
        layout_ = next;
        output_active_.fill(true);
    }
    return kResultTrue;
}

tresult PLUGIN_API Plugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (dir != kOutput || index < 0 || index >= output_bus_count()) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API Plugin::canProcessSampleSize(int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; }

uint32 PLUGIN_API Plugin::getLatencySamples() { return 0; }

tresult PLUGIN_API Plugin::setupProcessing(ProcessSetup& setup) {
    // Written so that NaN fails too.
    // Other rates are refused: an absurd probe must not make the generator
    // render a loop of gigabytes.
    if (!(setup.sampleRate >= SAMPLE_RATE_MIN && setup.sampleRate <= SAMPLE_RATE_MAX)) return kResultFalse;
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    if (active_.load(std::memory_order_acquire)) return kResultFalse;
    try {
        slicer_.prepare(static_cast<size_t>(std::max<int32>(setup.maxSamplesPerBlock, 0)));
    } catch (...) {
        return kOutOfMemory;
    }
    sample_rate_.store(static_cast<float>(setup.sampleRate), std::memory_order_release);
    offline_setup_.store(offline_mode(setup.processMode), std::memory_order_release);
    return kResultOk;
}

tresult PLUGIN_API Plugin::setProcessing(TBool state) {
    // Starting asks for a reset at the next block; stopping needs nothing.
    if (state) pending_.fetch_or(pending_reset, std::memory_order_acq_rel);
    return kResultOk;
}

IEventList* Plugin::note_output(const ProcessData& data) const {
    return note_output_active_ ? data.outputEvents : nullptr;
}

tresult PLUGIN_API Plugin::process(ProcessData& data) {
    const uint32_t pending = pending_.exchange(0, std::memory_order_acq_rel);
    if (pending & pending_initialize) engine_->initialize(sample_rate_.load(std::memory_order_acquire));
    if (pending & pending_reset) engine_->reset();

    events_.gather(data.inputParameterChanges, note_input_active_ ? data.inputEvents : nullptr);
    plugin::HostBlock block;
    block.transport = read_transport(data.processContext, sample_rate_.load(std::memory_order_relaxed));
    // Hosts tell the mode in the setup, in every block, or both; some switch
    // to offline for an export only in the blocks (Ardour's freewheeling).
    // Either is enough: a missed wait would leave the export without its beat.
    block.offline = offline_setup_.load(std::memory_order_relaxed) || offline_mode(data.processMode);
    block.points = events_.points();
    block.late = events_.late();
    block.notes = events_.notes();
    std::optional<EventOutput> note_out;
    if (IEventList* list = note_output(data)) block.note_out = &note_out.emplace(list);

    // A parameter flush, or a block we cannot write. Outputs start silent:
    // the engine leaves a stem output untouched while the loop does not sound.
    block.flush = data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr ||
                  data.symbolicSampleSize != kSample32;
    if (data.numSamples > 0 && data.numOutputs > 0 && data.outputs != nullptr) clear_outputs(data);
    if (!block.flush) block.samples = static_cast<size_t>(data.numSamples);

    // Inactive buses and missing buffers are left out.
    if (!block.flush && output_active_[0] && stereo_channels(data, 0)) block.main = {data.outputs[0].channelBuffers32, 2};
    std::array<plugin::OutputBus, STEM_BUSES> aux{};
    if (!block.flush && layout_ == Layout::mix_and_stems) {
        for (int32 k = 0; k < STEM_BUSES; ++k)
            if (output_active_[static_cast<size_t>(k + 1)] && stereo_channels(data, k + 1))
                aux[static_cast<size_t>(k)] = {data.outputs[k + 1].channelBuffers32, 2};
        block.aux = aux;
    }
    slicer_.process(block);
    return kResultOk;
}

// An infinite tail tells the host to keep calling process even when no input arrives.
uint32 PLUGIN_API Plugin::getTailSamples() { return kInfiniteTail; }

// --- IEditController ------------------------------------------------------

// Component and controller share the parameter values: nothing to copy.
tresult PLUGIN_API Plugin::setComponentState(IBStream*) { return kResultOk; }
tresult Plugin::set_controller_state(IBStream*) { return kResultOk; }
tresult Plugin::get_controller_state(IBStream*) { return kResultOk; }

int32 PLUGIN_API Plugin::getParameterCount() { return static_cast<int32>(plugin::PARAM_COUNT); }

tresult PLUGIN_API Plugin::getParameterInfo(int32 index, ParameterInfo& info) {
    if (index < 0 || index >= static_cast<int32>(plugin::PARAM_COUNT)) return kInvalidArgument;
    const plugin::ParamRow& row = plugin::PARAM_TABLE[static_cast<size_t>(index)];
    const plugin::Param& p = params_.at(row.index);
    info = ParameterInfo{};
    info.id = row.hash();
    to_utf16(p.name(), info.title, 128);
    to_utf16(p.name(), info.shortTitle, 128);
    to_utf16(p.unit(), info.units, 128);
    info.stepCount = static_cast<int32>(p.step_count());
    info.defaultNormalizedValue = p.default_normalized();
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    if (p.kind() == plugin::ParamKind::choice) info.flags |= ParameterInfo::kIsList;
    return kResultOk;
}

tresult PLUGIN_API Plugin::getParamStringByValue(ParamID id, ParamValue value, String128 text) {
    const plugin::Param* p = params_.by_hash(id);
    if (p == nullptr || text == nullptr) return kInvalidArgument;
    try {
        // The normalized value becomes plain first and then text; 128 is the size of the host's
        // String128 buffer.
        to_utf16(p->to_text(p->to_plain(static_cast<float>(value))), text, 128);
    } catch (...) {
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API Plugin::getParamValueByString(ParamID id, TChar* text, ParamValue& value) {
    const plugin::Param* p = params_.by_hash(id);
    if (p == nullptr || text == nullptr) return kInvalidArgument;
    try {
        const std::optional<float> plain = p->from_text(to_utf8(text, 1024));
        // Text that does not parse leaves the host's value untouched.
        if (!plain) return kResultFalse;
        value = p->to_normalized(*plain);
    } catch (...) {
        return kResultFalse;
    }
    return kResultOk;
}

ParamValue PLUGIN_API Plugin::normalizedParamToPlain(ParamID id, ParamValue value) {
    const plugin::Param* p = params_.by_hash(id);
    // An unknown id hands the value back unchanged, as does the reverse conversion.
    return p == nullptr ? value : p->to_plain(static_cast<float>(value));
}

ParamValue PLUGIN_API Plugin::plainParamToNormalized(ParamID id, ParamValue value) {
    const plugin::Param* p = params_.by_hash(id);
    return p == nullptr ? value : p->to_normalized(static_cast<float>(value));
}

ParamValue PLUGIN_API Plugin::getParamNormalized(ParamID id) {
    const plugin::Param* p = params_.by_hash(id);
    return p == nullptr ? 0.0 : p->normalized();
}

tresult PLUGIN_API Plugin::setParamNormalized(ParamID id, ParamValue value) {
    const std::optional<plugin::ParamIndex> index = params_.index_of(id);
    if (!index) return kInvalidArgument;
    plugin::Param& p = params_.at(*index);
    p.set_normalized(static_cast<float>(value));
    if (listener_ != nullptr) listener_->param_changed(*index, p.normalized());
    return kResultOk;
}

// --- EditPath ----------------------------------------------------------------

void Plugin::begin_edit(plugin::ParamIndex index) {
    if (handler_ != nullptr) handler_->beginEdit(plugin::param_row(index).hash());
}

void Plugin::perform_edit(plugin::ParamIndex index, double normalized) {
    plugin::Param& p = params_.at(index);
    p.set_normalized(static_cast<float>(normalized));
    if (handler_ != nullptr) handler_->performEdit(plugin::param_row(index).hash(), p.normalized());
}

void Plugin::end_edit(plugin::ParamIndex index) {
    if (handler_ != nullptr) handler_->endEdit(plugin::param_row(index).hash());
}

tresult PLUGIN_API Plugin::setComponentHandler(IComponentHandler* handler) {
    if (handler == handler_) return kResultOk;
    // The new handler is retained before the old one is released. Null is accepted and just drops
    // the old one, and the early return above keeps a repeated handler from being counted twice.
    if (handler != nullptr) handler->addRef();
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* PLUGIN_API Plugin::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    return create_editor_view(static_cast<IEditController*>(this),
                              [this] { return std::make_unique<plugin::EditorLink>(params_, edit_path(), engine_->playing_view()); });
}

// --- IProcessContextRequirements -------------------------------------------

uint32 PLUGIN_API Plugin::getProcessContextRequirements() {
    // These match the optional fields read_transport uses: the playing state, the tempo and the
    // position in beats.
    return IProcessContextRequirements::kNeedTransportState | IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedProjectTimeMusic;
}

}  // namespace korva::vst3
