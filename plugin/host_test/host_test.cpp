// Headless test host: loads the built Korva-Lu.vst3 through JUCE's VST3
// hosting, the way a real host does, and checks what a host sees: identity,
// parameters and their texts, buses and layouts, the raw component state,
// note-triggered and transport-synced playback against the loop the core
// renders, the 5 ms fade, a stem gain at 0 silencing its stem, and offline
// processing (JUCE's non-realtime flag) as fast as blocks go: the loop from
// the first block, changes heard where their requests go out, identical
// runs, and two instances at once.
//
//   korva_host_test <path to Korva-Lu.vst3>
//
// Exit code 0 when every check passes.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korva/bank.hpp"
#include "korva/general_midi.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace {

using namespace Steinberg;

// The sample counts used below follow from this rate: 5 ms is 40 samples, 20 ms is 160 and a
// quarter second is 2000. It cannot go lower, because check_buses expects 7999 Hz to be refused.
constexpr double RATE = 8000.0;  // low, so that loops render quickly
// 32 ms at 8000 Hz. REQUEST_2 below depends on where blocks of this length start, so a new size
// needs that constant worked out again.
constexpr int BLOCK = 256;
// Channels 0 and 1 are the mix, and stem k has its left and right sides at 2 + 2k and 3 + 2k.
// Music, stem 2, is therefore on channels 6 and 7.
constexpr int CHANNELS = 10;  // Mix, Drums, Bass, Music, Voice; stereo each

// The host's normalized value of a style index.
float style_value(uint64_t style) { return float(style) / float(korva::STYLE_COUNT - 1); }

// A plain int is enough because check() runs on the main thread only; the two threads in
// check_offline do nothing but record.
int failures = 0;

// Hands `ok` back so that a caller can stop where the next steps would use something that is not
// there. The flush keeps the lines printed so far if the plug-in later brings the process down.
bool check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
    return ok;
}

// A growable byte stream for IComponent::getState/setState.
class MemoryStream final : public IBStream {
public:
    std::string bytes;
    // One position shared by read, write, seek and tell. It starts at 0, so a stream filled
    // through `bytes` is read from its beginning.
    size_t pos = 0;

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The streams live on the stack of get_state and set_state, so the count is a constant and
    // release deletes nothing. A pointer to one is valid only until that function returns.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Returns what is left when fewer than n bytes remain, and a negative n counts as 0. Reaching
    // the end is not an error: the call still returns kResultOk, and the caller learns of it from
    // `got`.
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
        const size_t take = std::min(bytes.size() - pos, static_cast<size_t>(std::max(n, 0)));
        std::memcpy(buffer, bytes.data() + pos, take);
        pos += take;
        if (got != nullptr) *got = static_cast<int32>(take);
        return kResultOk;
    }
    // Overwrites up to the end of the stream and grows it by the rest. With 10 bytes stored and
    // pos at 8, writing 5 replaces the last 2, leaving 13 bytes and pos at 13.
    tresult PLUGIN_API write(void* buffer, int32 n, int32* wrote) override {
        bytes.replace(pos, std::min(bytes.size() - pos, size_t(n)), static_cast<const char*>(buffer), size_t(n));
        pos += size_t(n);
        if (wrote != nullptr) *wrote = n;
        return kResultOk;
    }
    // Any mode other than set or current counts from the end, so an offset of -4 on 10 bytes gives
    // position 6. A target before the start is refused and leaves the position as it was.
    tresult PLUGIN_API seek(int64 to, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(pos) : int64(bytes.size());
        if (base + to < 0) return kResultFalse;
        pos = size_t(base + to);
        if (result != nullptr) *result = int64(pos);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* result) override {
        if (result != nullptr) *result = int64(pos);
        return kResultOk;
    }
};

// A transport that plays from a given sample position, one block at a time.
class PlayHead final : public juce::AudioPlayHead {
public:
    bool playing = true;
    int64_t samples = 0;
    // While this is empty the plug-in is told neither a tempo nor a musical position, only the
    // sample position and whether the transport runs.
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(samples);
        if (bpm) {
            info.setBpm(*bpm);
            // Quarter notes are derived from the sample position, so the two agree: at 120 bpm,
            // sample 8000 is one second and therefore quarter note 2.
            info.setPpqPosition(double(samples) / RATE * *bpm / 60.0);
        }
        return info;
    }
};

struct Reference {
    // Each stem is interleaved stereo, so frame f has its left sample at 2f and its right sample
    // at 2f + 1. `frames` counts such pairs, not floats.
    korva::Stems stems;
    uint64_t frames = 0;
};

// The loop the plug-in must play: the core's loop, scaled to its mix peak.
Reference reference_loop(uint64_t style, uint32_t beat, std::optional<float> tempo) {
    korva::RenderedLoop loop = korva::make(korva::builtin_bank(), style, beat, tempo, float(RATE));
    korva::scale_to_mix_peak(loop.stems);
    return {std::move(loop.stems), loop.frames};
}

// What the ten outputs must carry, sample by sample, once a loop is playing:
// each stem times its gain and the fade, and their sum on the mix.
struct Expectation {
    const Reference* loop = nullptr;
    // Takes the index into the whole recording, not the distance from the takeover. A test that
    // expects the loop to begin at its first frame has to subtract the takeover itself.
    std::function<uint64_t(size_t)> frame_at;  // loop frame at recorded sample i
    std::array<float, 4> gains{1.0f, 1.0f, 1.0f, 1.0f};
};

using Recording = std::vector<std::array<float, CHANNELS>>;

// 1 / (8000 * 0.005) = 1/40, so a full fade lasts 40 samples.
constexpr float fade_step() { return 1.0f / (float(RATE) * 0.005f); }

// Largest difference between the recording from `from` on and the loop
// faded in from silence at `from`.
float mismatch(const Recording& rec, size_t from, const Expectation& e) {
    float worst = 0.0f;
    float fade = 0.0f;
    for (size_t i = from; i < rec.size(); ++i) {
        // The step is added before the sample is weighted, so the first sample sounds at 1/40 and
        // not at 0, and the fortieth reaches full level.
        fade = std::min(fade + fade_step(), 1.0f);
        const uint64_t f = e.frame_at(i);
        float mix[2] = {0.0f, 0.0f};
        for (size_t k = 0; k < 4; ++k) {
            const float a = e.gains[k] * fade;
            for (size_t side = 0; side < 2; ++side) {
                const float v = e.loop->stems[k][2 * f + side] * a;
                mix[side] += v;
                worst = std::max(worst, std::fabs(rec[i][2 + 2 * k + side] - v));
            }
        }
        worst = std::max(worst, std::fabs(rec[i][0] - mix[0]));
        worst = std::max(worst, std::fabs(rec[i][1] - mix[1]));
        // The value returned after this exit is the difference found so far, not the largest one.
        // That is enough for the callers, which accept nothing above 1e-6, and it keeps trying
        // many starts cheap.
        if (worst > 1e-3f) break;  // clearly not this start
    }
    return worst;
}

// The block start at which the loop was taken over: the one from which the
// recording matches the faded-in loop. None when no block start fits.
std::optional<size_t> find_takeover(const Recording& rec, const Expectation& e, float& worst) {
    worst = 0.0f;
    // Tries starts from the earliest on. One before the takeover fails where the loop sounds but
    // the recording is still silent, and one after it fails because it expects a fade that is not
    // in the recording. Blocks of the loop that played before a change are passed over in the same
    // way.
    for (size_t start = 0; start + BLOCK <= rec.size(); start += BLOCK) {
        const float m = mismatch(rec, start, e);
        if (m <= 1e-6f) {
            worst = m;
            return start;
        }
    }
    return std::nullopt;
}

// Compares with exactly 0, so even the faintest sample counts as sound.
bool any_sound(const Recording& rec, size_t from, size_t channel) {
    for (size_t i = from; i < rec.size(); ++i)
        if (rec[i][channel] != 0.0f) return true;
    return false;
}

// Drives the plug-in in real-time mode, one block at a time, and turns its output into a
// Recording. It only borrows the instance, which must outlive it.
class Host {
public:
    explicit Host(juce::AudioPluginInstance& p) : plugin(p), buffer(CHANNELS, BLOCK) {}

    // One block; `midi` is consumed. Appends the ten outputs to `rec`.
    void block(Recording& rec, juce::MidiBuffer midi = {}) {
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int i = 0; i < BLOCK; ++i) {
            std::array<float, CHANNELS> frame{};
            // If the plug-in hands back fewer channels than ten, the missing ones stay at the
            // zeros the frame was created with.
            for (int c = 0; c < std::min(CHANNELS, buffer.getNumChannels()); ++c) frame[size_t(c)] = buffer.getSample(c, i);
            rec.push_back(frame);
        }
    }

    // Plays blocks (giving the background worker time between them) until
    // `done` holds for the recording, or the timeout passes.
    bool play_until(Recording& rec, const std::function<bool(const Recording&)>& done, PlayHead* head,
                    std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // `done` may scan the whole recording, so it is asked only after every 20 blocks,
            // which are 5120 samples or 0.64 s of audio. The deadline is also tested only between
            // such batches.
            for (int b = 0; b < 20; ++b) {
                block(rec);
                // Moves on only after the block, so that the plug-in sees the position of the
                // block's first sample. Without a play head the caller tests notes and there is no
                // position to keep.
                if (head != nullptr) head->samples += BLOCK;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (done(rec)) return true;
        }
        return false;
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> buffer;
};

// The ID is declared on JUCE's hosted parameter class, hence the cast. An unknown ID gives null;
// check_parameters has already compared the IDs used here when check_state looks them up.
juce::AudioProcessorParameter* param_by_id(juce::AudioPluginInstance& p, const juce::String& id) {
    for (auto* param : p.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
            if (hosted->getParameterID() == id) return param;
    return nullptr;
}

// A failure comes back as text that cannot equal a JSON state, so the comparison in the caller
// fails and its message shows the reason.
std::string get_state(Vst::IComponent* component) {
    MemoryStream s;
    if (component->getState(&s) != kResultOk) return "<getState failed>";
    return s.bytes;
}

tresult set_state(Vst::IComponent* component, const std::string& text) {
    MemoryStream s;
    s.bytes = text;
    return component->setState(&s);
}

// Compared byte for byte, so the order of the keys and the spelling of the numbers, 1.0 but 1 for
// the beat, are part of what is tested. check_state also loads it at the end to put the instance
// back to its defaults.
const std::string DEFAULT_STATE =
    R"({"version":"0.1.0","params":{"bass":1.0,"beat":1,"drums":1.0,"music":1.0,"sound":"soul","voice":1.0},"fields":{}})";

void check_description(const juce::PluginDescription& d) {
    check(d.name == "Korva-Lu", "name Korva-Lu (" + d.name.toStdString() + ")");
    check(d.manufacturerName == "Pellwick", "vendor Pellwick (" + d.manufacturerName.toStdString() + ")");
    check(d.version == "0.1.0", "version 0.1.0 (" + d.version.toStdString() + ")");
    check(d.category == "Instrument|Drum|Stereo", "category Instrument|Drum|Stereo (" + d.category.toStdString() + ")");
    check(d.isInstrument, "listed as an instrument");
    check(d.numInputChannels == 0 && d.numOutputChannels == 10, "no inputs, ten output channels");
}

void check_parameters(juce::AudioPluginInstance& p) {
    struct Expected {
        const char* id;
        const char* name;
        const char* label;
        int steps;  // 0: continuous
    };
    const Expected expected[] = {
        {"109627663", "Sound", "", int(korva::STYLE_COUNT)},
        {"3019702", "Beat number", "", 9999},
        {"95864205", "Drums", " dB", 0},
        {"3016415", "Bass", " dB", 0},
        {"104263205", "Music", " dB", 0},
        {"112386354", "Voice", " dB", 0},
        {"106079", "Key", "", 13},
    };
    const auto& params = p.getParameters();
    if (!check(params.size() == 7, "seven parameters")) return;
    for (int i = 0; i < 7; ++i) {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        const Expected& e = expected[i];
        const std::string what = std::string("parameter ") + std::to_string(i) + " ";
        check(hosted != nullptr && hosted->getParameterID() == e.id, what + "id " + e.id);
        check(params[i]->getName(100) == e.name, what + "named " + e.name);
        check(params[i]->getLabel() == e.label, what + "unit '" + e.label + "'");
        if (e.steps > 0) check(params[i]->getNumSteps() == e.steps, what + "has its steps");
        check(params[i]->isAutomatable(), what + "automatable");
    }
    auto* style = params[0];
    auto* beat = params[1];
    auto* drums = params[2];
    check(style->getDefaultValue() == 0.0f && style->getText(0.0f, 100) == "Soul School", "Sound defaults to Soul School");
    check(style->getText(style_value(3), 100) == "Cold 808", "Sound 3/6 reads Cold 808");
    check(style->getText(1.0f, 100) == "Gospel", "Sound 1.0 reads Gospel");
    check(style->getValueForText(" Cold 808 ") == 0.5f, "text Cold 808 selects index 3");
    check(beat->getText(0.0f, 100) == "1" && beat->getText(1.0f, 100) == "9999", "Beat number reads 1 .. 9999");
    check(std::fabs(beat->getValueForText("5000") - 4999.0f / 9998.0f) < 1e-6f, "Beat number text 5000");
    check(std::fabs(drums->getDefaultValue() - 0.88223519f) < 1e-6f, "gain default 0 dB at normalized 0.88223519");
    check(drums->getText(drums->getDefaultValue(), 100) == "0.0", "0 dB reads 0.0");
    check(drums->getText(0.0f, 100) == "-inf", "gain 0 reads -inf");
    check(drums->getText(1.0f, 100) == "6.0", "gain top reads 6.0");
    check(std::fabs(drums->getValueForText("-60 dB") - 0.25201604f) < 1e-5f, "text -60 dB at normalized 0.25201604");
    auto* key = params[6];
    check(key->getDefaultValue() == 0.0f && key->getText(0.0f, 100) == "Auto", "Key defaults to Auto");
    check(key->getText(1.0f / 12.0f, 100) == "C minor" && key->getText(4.0f / 12.0f, 100) == "Eb minor" &&
              key->getText(1.0f, 100) == "B minor",
          "Key k/12 reads the k-th key");
    check(std::fabs(key->getValueForText(" A minor ") - 10.0f / 12.0f) < 1e-6f, "text A minor selects 10/12");
}

void check_buses(juce::AudioPluginInstance& p, Vst::IComponent* component) {
    const char* names[] = {"Mix", "Drums", "Bass", "Music", "Voice"};
    check(p.getBusCount(true) == 0, "no audio input");
    if (check(p.getBusCount(false) == 5, "five output buses")) {
        for (int i = 0; i < 5; ++i) {
            auto* bus = p.getBus(false, i);
            check(bus->getName() == names[i], std::string("output bus ") + std::to_string(i) + " named " + names[i]);
            check(bus->getDefaultLayout() == juce::AudioChannelSet::stereo() && bus->isEnabledByDefault(),
                  std::string(names[i]) + " is stereo and active by default");
        }
    }
    check(p.acceptsMidi() && p.producesMidi(), "note input and note output");

    // Asked of the component itself, because the bus type, the channel count of an event bus and
    // the default-active flag belong to VST3's own BusInfo.
    Vst::BusInfo info{};
    check(component->getBusCount(Vst::kEvent, Vst::kInput) == 1 &&
              component->getBusInfo(Vst::kEvent, Vst::kInput, 0, info) == kResultOk &&
              juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.name))) ==
                  "Note Input" &&
              info.channelCount == 16 && info.busType == Vst::kMain,
          "note input bus \"Note Input\", 16 channels, main");
    check(component->getBusCount(Vst::kEvent, Vst::kOutput) == 1 &&
              component->getBusInfo(Vst::kEvent, Vst::kOutput, 0, info) == kResultOk &&
              juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.name))) ==
                  "Notes Out" &&
              info.channelCount == 16 && info.busType == Vst::kMain && (info.flags & Vst::BusInfo::kDefaultActive),
          "note output bus \"Notes Out\", 16 channels, main, active by default");
    check(component->getBusInfo(Vst::kAudio, Vst::kOutput, 1, info) == kResultOk && info.busType == Vst::kAux &&
              (info.flags & Vst::BusInfo::kDefaultActive),
          "stem buses are auxiliary and active by default");

    // The stereo-only layout, asked for directly, then back to the default.
    Vst::IAudioProcessor* processor = nullptr;
    // A successful query adds a reference, which the release at the end of the function gives
    // back. The early return below is taken only when there is no pointer to release.
    component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    if (!check(processor != nullptr, "IAudioProcessor")) return;
    Vst::SpeakerArrangement one[1] = {Vst::SpeakerArr::kStereo};
    Vst::SpeakerArrangement five[5] = {Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo,
                                       Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo};
    Vst::SpeakerArrangement mono[1] = {Vst::SpeakerArr::kMono};
    // The refused layout is tried first and the full one last, so the instance leaves this
    // function with the five buses that the later tests record. All of this happens before run()
    // prepares the instance for playing.
    check(processor->setBusArrangements(nullptr, 0, mono, 1) == kResultFalse, "a mono layout is refused");
    check(processor->setBusArrangements(nullptr, 0, one, 1) == kResultTrue &&
              component->getBusCount(Vst::kAudio, Vst::kOutput) == 1 &&
              component->getBusInfo(Vst::kAudio, Vst::kOutput, 0, info) == kResultOk &&
              juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.name))) ==
                  "Output",
          "stereo-only layout: one output bus, \"Output\"");
    check(processor->setBusArrangements(nullptr, 0, five, 5) == kResultTrue &&
              component->getBusCount(Vst::kAudio, Vst::kOutput) == 5,
          "back to the Mix and stems layout");

    Vst::ProcessSetup absurd{Vst::kRealtime, Vst::kSample32, BLOCK, 1234567.8};
    check(processor->setupProcessing(absurd) == kResultFalse, "setupProcessing refuses 1234567.8 Hz");
    // Just below the 8000 Hz that the tests themselves run at, so it pins the lower limit to
    // within 1 Hz.
    Vst::ProcessSetup low{Vst::kRealtime, Vst::kSample32, BLOCK, 7999.0};
    check(processor->setupProcessing(low) == kResultFalse, "setupProcessing refuses 7999 Hz");
    check(processor->canProcessSampleSize(Vst::kSample64) == kResultFalse, "32-bit samples only");
    check(processor->getLatencySamples() == 0 && processor->getTailSamples() == Vst::kInfiniteTail,
          "zero latency, infinite tail");
    processor->release();
}

void check_state(juce::AudioPluginInstance& p, Vst::IComponent* component) {
    check(get_state(component) == DEFAULT_STATE, "default state bytes: " + get_state(component));
    auto* style = param_by_id(p, "109627663");
    auto* drums = param_by_id(p, "95864205");
    auto* key = param_by_id(p, "106079");
    style->setValueNotifyingHost(style_value(3));
    drums->setValueNotifyingHost(drums->getValueForText("-6"));
    key->setValueNotifyingHost(10.0f / 12.0f);
    juce::MidiBuffer none;
    juce::AudioBuffer<float> buffer(CHANNELS, BLOCK);
    p.processBlock(buffer, none);  // lets the host hand the edits over
    const std::string edited = get_state(component);
    check(edited.find(R"("sound":"cold")") != std::string::npos, "Sound Cold 808 saves as \"cold\": " + edited);
    // The host's normalized value is a float, so -6 dB comes back a hair off 0.5011872.
    check(edited.find(R"("drums":0.501187)") != std::string::npos, "-6 dB saves as its linear gain");
    check(edited.find(R"("key":"A minor","music")") != std::string::npos, "Key A minor saves by name: " + edited);

    check(set_state(component,
                    R"({"version":"0.1.0","params":{"sound":"gospel","beat":42,"bass":0.25},"fields":{}})") ==
              kResultOk,
          "a saved state restores");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    check(style->getValue() == 1.0f, "restored \"gospel\" selects index 6; the host sees it");
    check(key->getValue() == 0.0f, "a state without a key restores Auto; the host sees it");
    check(param_by_id(p, "3019702")->getText(param_by_id(p, "3019702")->getValue(), 100) == "42",
          "restored beat 42 reaches the host");
    const std::string before = get_state(component);
    check(set_state(component, "not json") == kResultFalse && get_state(component) == before,
          "a broken text is refused and changes nothing");
    check(set_state(component, R"({"params":[1,2]})") == kResultFalse && get_state(component) == before,
          "a text without a params object is refused");
    check(set_state(component, DEFAULT_STATE) == kResultOk && get_state(component) == DEFAULT_STATE,
          "the default state restores");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    check(style->getValue() == 0.0f && std::fabs(drums->getValue() - 0.88223519f) < 1e-6f,
          "the host sees the defaults again");
}

void check_note_playback(juce::AudioPluginInstance& p, Host& host) {
    // Matches the state that check_state leaves behind. There is no play head at this point, so
    // the plug-in is given no tempo and the reference is rendered without one.
    const Reference loop = reference_loop(0, 1, std::nullopt);
    Expectation e{&loop, [](size_t i) { return uint64_t(i); }};
    Recording rec;
    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    // The note goes in with this one block and is held from then on; the blocks of play_until
    // carry no events, so nothing ends it before the note-off further down.
    host.block(rec, on);
    size_t takeover = 0;
    float worst = 0.0f;
    // Before the loop arrives the outputs are silent and the position stays at
    // frame 0, so the loop starts from its first frame where it is taken.
    const bool ok = host.play_until(
        rec,
        [&](const Recording& r) {
            if (!any_sound(r, 0, 0)) return false;
            size_t first = 0;
            while (r[first][0] == 0.0f) ++first;
            Expectation shifted = e;
            // The loop may open with silence, so it may have been taken over before the block in
            // which sound is first heard. The search therefore goes backwards from there: with the
            // first sound at sample 700 it tries 512, then 256, then 0. `start` is unsigned, so
            // the exit at 0 has to come before the next subtraction.
            for (size_t start = (first / BLOCK) * BLOCK;; start -= BLOCK) {
                shifted.frame_at = [start](size_t i) { return uint64_t(i - start); };
                const float m = mismatch(r, start, shifted);
                // Half a second must follow the start, so that a match rests on much more than the
                // 40 samples of the fade.
                if (m <= 1e-6f && r.size() > start + 4000) {
                    takeover = start;
                    worst = m;
                    return true;
                }
                if (start == 0) break;
            }
            return false;
        },
        nullptr);
    check(ok, "held note plays the core's loop from its first frame, faded in over 5 ms (max diff " +
                  std::to_string(worst) + ")");
    if (!ok) return;
    // The fade: the first sample sounds at 1/40 of full level at 8000 Hz.
    const uint64_t f0 = 0;
    // Channel 2 is the left side of Drums. One step up from 0 is exactly fade_step(), so this
    // comparison needs no tolerance.
    check(rec[takeover][2] == loop.stems[0][2 * f0] * fade_step() || loop.stems[0][0] == 0.0f,
          "first faded-in sample is the loop times one fade step");

    // Release: a 5 ms fade-out with the position running on, then silence.
    Recording after;
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    host.block(after, off);
    host.block(after);
    // Recorded sample i plays frame i - takeover, and the next sample to come has index
    // rec.size(). With a takeover at 512 and 5376 samples recorded, the release starts at frame
    // 4864.
    const uint64_t released_at = rec.size() - takeover;  // loop frame of the first released sample
    float fade = 1.0f, worst_out = 0.0f;
    for (size_t i = 0; i < after.size(); ++i) {
        // As in the fade-in, the step comes before the sample, so the first released one is
        // already at 39/40.
        fade = std::max(fade - fade_step(), 0.0f);
        float mix = 0.0f;
        for (size_t k = 0; k < 4; ++k) mix += loop.stems[k][2 * (released_at + i)] * fade;
        worst_out = std::max(worst_out, std::fabs(after[i][0] - mix));
    }
    bool silent_after = true;
    // Forty steps of 1/40 bring the fade to 0 at index 39, give or take rounding. From index 40
    // on, every channel must be exactly 0.
    for (size_t i = 40; i < after.size(); ++i)
        for (float v : after[i]) silent_after = silent_after && v == 0.0f;
    check(worst_out <= 1e-6f && silent_after, "note-off fades out over 5 ms, then silence");
}

void check_transport_playback(juce::AudioPluginInstance& p, Host& host, PlayHead& head) {
    const Reference loop = reference_loop(2, 77, 120.0f);
    p.getParameters()[0]->setValueNotifyingHost(style_value(2));  // Stadium
    p.getParameters()[1]->setValueNotifyingHost(p.getParameters()[1]->getValueForText("77"));
    head.playing = true;
    head.bpm = 120.0;
    head.samples = 1000;
    const int64_t first_sample = head.samples;
    Expectation e{&loop, [&](size_t i) { return uint64_t(first_sample + int64_t(i)) % loop.frames; }};
    Recording rec;
    std::optional<size_t> takeover;
    float worst = 0.0f;
    const bool ok = host.play_until(
        rec,
        [&](const Recording& r) {
            if (r.size() < 8000) return false;
            takeover = find_takeover(r, e, worst);
            return takeover.has_value() && r.size() > *takeover + 4000;
        },
        &head);
    check(ok, "playing transport plays the core's loop at the host position modulo its length (max diff " +
                  std::to_string(worst) + ")");
    if (!ok) return;

    // A drum gain of 0: after the 20 ms ramp the Drums output is silent and
    // the mix carries the other three stems alone.
    auto* drums = p.getParameters()[2];
    drums->setValueNotifyingHost(0.0f);
    Recording muted;
    const int64_t muted_from = head.samples;
    for (int b = 0; b < 12; ++b) {
        host.block(muted);
        head.samples += BLOCK;
    }
    bool drums_silent = true, others_sound = false;
    float worst_mix = 0.0f;
    for (size_t i = 160; i < muted.size(); ++i) {
        drums_silent = drums_silent && muted[i][2] == 0.0f && muted[i][3] == 0.0f;
        const uint64_t f = uint64_t(muted_from + int64_t(i)) % loop.frames;
        float mix = 0.0f;
        for (size_t k = 1; k < 4; ++k) {
            mix += loop.stems[k][2 * f];
            others_sound = others_sound || muted[i][2 + 2 * k] != 0.0f;
        }
        worst_mix = std::max(worst_mix, std::fabs(muted[i][0] - mix));
    }
    check(drums_silent && others_sound && worst_mix <= 1e-6f,
          "Drums at 0 silences the Drums output and leaves the other stems in the mix");
    drums->setValueNotifyingHost(drums->getDefaultValue());

    // Aux buses switched off by the host: the mix is unchanged.
    p.releaseResources();
    auto layout = p.getBusesLayout();
    for (int i = 1; i < 5; ++i) layout.outputBuses.getReference(i) = juce::AudioChannelSet::disabled();
    const bool applied = p.setBusesLayout(layout);
    p.prepareToPlay(RATE, BLOCK);
    if (check(applied, "host may switch the stem buses off")) {
        Recording mix_only;
        const int64_t from = head.samples;
        juce::AudioBuffer<float> two(2, BLOCK);
        float worst_two = 0.0f;
        bool sounded = false;
        for (int b = 0; b < 40; ++b) {
            juce::MidiBuffer none;
            two.clear();
            p.processBlock(two, none);
            for (int i = 0; i < BLOCK; ++i) {
                const uint64_t f = uint64_t(from + int64_t(b) * BLOCK + i) % loop.frames;
                float mix = 0.0f;
                for (size_t k = 0; k < 4; ++k) mix += loop.stems[k][2 * f];
                // The re-activation fades in and may take the loop again.
                if (b >= 30) worst_two = std::max(worst_two, std::fabs(two.getSample(0, i) - mix));
                sounded = sounded || two.getSample(0, i) != 0.0f;
            }
            head.samples += BLOCK;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        check(sounded && worst_two <= 1e-6f, "with the stem buses off the mix is unchanged");
    }
    p.releaseResources();
    auto full = p.getBusesLayout();
    for (int i = 0; i < 5; ++i) full.outputBuses.getReference(i) = juce::AudioChannelSet::stereo();
    p.setBusesLayout(full);
    p.prepareToPlay(RATE, BLOCK);
}

// One full loop of the transport test's loop from song position 0: the
// note-ons are the core's notes in General MIDI (the MIDI file's reading), at
// their frames, and every note-on has its note-off.
void check_note_output(juce::AudioPluginInstance& p, Host& host, PlayHead& head) {
    korva::RenderedLoop loop = korva::make(korva::builtin_bank(), 2, 77, 120.0f, float(RATE), korva::Finish::yes,
                                           korva::Notes::yes);
    using Struck = std::array<int64_t, 4>;  // sample, channel, key, velocity
    std::vector<Struck> expected;
    // The mapping leaves frames as they are: the test counts in samples at the same rate, so a
    // note's frame is also its song position when the loop starts at 0.
    for (const korva::MidiNote& n : korva::midi_notes(loop.notes, loop.frames, [](uint64_t f) { return f; }))
        expected.push_back({int64_t(n.on), n.channel, n.key, n.velocity});
    // Notes that share a frame may come in any order, so both lists are sorted and compared as
    // sets that keep duplicates.
    std::sort(expected.begin(), expected.end());

    std::vector<Struck> struck;
    // Indexed by channel and key, both from 0. It stays up to date across blocks, which is how a
    // second note-on for a sounding key or a note-off without a note is noticed.
    std::array<std::array<bool, 128>, 16> sounding{};
    size_t struck_while_sounding = 0, stray_offs = 0;
    auto run = [&](bool listen) {
        juce::MidiBuffer midi;
        host.buffer.clear();
        p.processBlock(host.buffer, midi);
        for (const juce::MidiMessageMetadata meta : midi) {
            // The first call ends notes left over from the earlier playback. Their note-offs have
            // no note-on in this table and would be counted as strays.
            if (!listen) continue;
            const juce::MidiMessage m = meta.getMessage();
            const int64_t at = head.samples + meta.samplePosition;
            // JUCE numbers channels from 1 to 16, the core from 0, hence the - 1 here and in the
            // list of struck notes.
            bool& s = sounding[size_t(m.getChannel() - 1)][size_t(m.getNoteNumber() & 127)];
            if (m.isNoteOn()) {
                struck_while_sounding += s ? 1 : 0;
                s = true;
                // Playback runs on past the end of the loop, where its opening notes are struck
                // again. Those stay out of the comparison but still have to be paired with their
                // note-offs.
                if (at < int64_t(loop.frames))
                    struck.push_back({at, m.getChannel() - 1, m.getNoteNumber(), m.getVelocity()});
            } else if (m.isNoteOff()) {
                stray_offs += s ? 0 : 1;
                s = false;
            }
        }
        if (head.playing) head.samples += BLOCK;
    };
    head.playing = false;  // ends whatever sounds
    run(false);
    head.playing = true;
    head.samples = 0;
    while (head.samples < int64_t(loop.frames) + BLOCK) run(true);
    // Notes struck after the wrap may still be held. One block with the transport stopped has to
    // end them, or the table is left with keys set.
    head.playing = false;
    run(true);
    bool all_ended = true;
    for (const auto& channel : sounding)
        for (bool s : channel) all_ended = all_ended && !s;
    std::sort(struck.begin(), struck.end());
    check(!expected.empty() && struck == expected,
          "one loop sends the core's notes at their frames: " + std::to_string(struck.size()) + " note-ons, " +
              std::to_string(expected.size()) + " in the record");
    check(all_ended && struck_while_sounding == 0 && stray_offs == 0,
          "every note-on has its note-off, and only one");
}

// ---- offline ----

// A Beat number (and, at 0, a Sound) set by the host at a song sample.
struct Change {
    // Counts from the start of the run; play_offline adds SONG_START only for the position it
    // shows the plug-in.
    int64_t at;
    uint32_t beat;
};

struct Script {
    uint64_t style;
    // In ascending order, because play_offline goes through the list once.
    std::vector<Change> changes;  // the first at 0
};

constexpr int64_t SONG_START = 8000;  // a second into the loop, where it sounds
constexpr int64_t CHANGE_1 = 5077;    // a quarter second after the first request: posted at once
// Blocks start at 5077, 5333 and 5589, and the last is cut to 188 samples by this change at 5777.
// From there the starts are 5777 + 256k. A countdown of 2000 that begins at 5333 ends at 7333,
// inside the block starting at 7313, which is 5077 + 2236.
constexpr int64_t CHANGE_2 = CHANGE_1 + 700;  // inside the countdown of the request at CHANGE_1
// The countdown of 2000 samples starts after the block that posted at
// CHANGE_1 and runs out in the block that starts 2236 samples after it.
constexpr int64_t REQUEST_2 = CHANGE_1 + 2236;
// 10313 samples, which leaves 3000 of the third loop to compare.
constexpr int64_t OFFLINE_LENGTH = REQUEST_2 + 3000;

Script script_for(uint64_t style, uint32_t beat) {
    // Three different beat numbers, so each part of the recording can match only its own loop. The
    // middle one has to be heard, although the last one is set while its countdown still runs.
    return Script{style, {{0, beat}, {CHANGE_1, beat + 1}, {CHANGE_2, beat + 2}}};
}

// Turns a beat number into the normalized value the parameter takes: 1 gives 0 and 9999 gives 1.
float beat_value(uint32_t beat) { return float(beat - 1) / 9998.0f; }

// A fresh instance that processes offline: the flag is set before the setup.
std::unique_ptr<juce::AudioPluginInstance> offline_instance(juce::VST3PluginFormat& format,
                                                            const juce::PluginDescription& d, PlayHead& head) {
    juce::String error;
    auto p = format.createInstanceFromDescription(d, RATE, BLOCK, error);
    if (p == nullptr) return nullptr;
    p->setNonRealtime(true);
    // The instance keeps only the pointer, so the head must outlive it. The callers declare their
    // heads before the instances for that reason.
    p->setPlayHead(&head);
    p->prepareToPlay(RATE, BLOCK);
    return p;
}

// Plays the script from SONG_START with the transport running at 120 bpm, as
// fast as the blocks go; a block is cut where a change falls. Any thread.
Recording play_offline(juce::AudioPluginInstance& p, PlayHead& head, const Script& script) {
    head.playing = true;
    head.bpm = 120.0;
    juce::AudioBuffer<float> buffer(CHANNELS, BLOCK);
    Recording rec;
    size_t next = 0;
    for (int64_t at = 0; at < OFFLINE_LENGTH;) {
        while (next < script.changes.size() && script.changes[next].at == at) {
            if (at == 0) p.getParameters()[0]->setValue(style_value(script.style));
            p.getParameters()[1]->setValue(beat_value(script.changes[next].beat));
            ++next;
        }
        int64_t end = std::min<int64_t>(at + BLOCK, OFFLINE_LENGTH);
        if (next < script.changes.size()) end = std::min(end, script.changes[next].at);
        const int n = int(end - at);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), CHANNELS, n);
        piece.clear();
        juce::MidiBuffer none;
        head.samples = SONG_START + at;
        p.processBlock(piece, none);
        for (int i = 0; i < n; ++i) {
            std::array<float, CHANNELS> frame{};
            for (int c = 0; c < CHANNELS; ++c) frame[size_t(c)] = piece.getSample(c, i);
            rec.push_back(frame);
        }
        at = end;
    }
    return rec;
}

// First sample in [from, to) where the recording is not exactly the loop
// taken over at `from` (faded in from silence, at the song position, every
// gain 1), computed as the plug-in computes it; none when all match.
std::optional<size_t> first_difference(const Recording& rec, size_t from, size_t to, const Reference& loop) {
    float fade = 0.0f;
    for (size_t i = from; i < to; ++i) {
        fade = std::min(fade + fade_step(), 1.0f);
        const uint64_t f = uint64_t(SONG_START + int64_t(i)) % loop.frames;
        float mix[2] = {0.0f, 0.0f};
        for (size_t k = 0; k < 4; ++k) {
            const float a = 1.0f * fade;
            for (size_t side = 0; side < 2; ++side) {
                const float v = loop.stems[k][2 * f + side] * a;
                mix[side] += v;
                // Exact comparison without a tolerance, so the order of the operations matters:
                // gain times fade first, then the sample, then the sum over the stems in order.
                // Regrouping them could change the last bit and fail the test.
                if (rec[i][2 + 2 * k + side] != v) return i;
            }
        }
        if (rec[i][0] != mix[0] || rec[i][1] != mix[1]) return i;
    }
    return std::nullopt;
}

// The script's three loops, each from where its request went out.
bool exact(const Recording& rec, const Script& script, const std::string& what) {
    const uint32_t beat = script.changes[0].beat;
    // Each part begins with a new fade-in from silence, at the very sample where its request went
    // out: offline, the block that asks for a loop already plays it.
    const struct {
        size_t from, to;
        uint32_t beat;
    } segments[] = {{0, size_t(CHANGE_1), beat},
                    {size_t(CHANGE_1), size_t(REQUEST_2), beat + 1},
                    {size_t(REQUEST_2), size_t(OFFLINE_LENGTH), beat + 2}};
    bool ok = rec.size() == size_t(OFFLINE_LENGTH);
    for (const auto& s : segments) {
        // Stops at the first part that differs and does not render the remaining references.
        if (!ok) break;
        const Reference loop = reference_loop(script.style, s.beat, 120.0f);
        const std::optional<size_t> at = first_difference(rec, s.from, s.to, loop);
        ok = check(!at, what + ": beat " + std::to_string(s.beat) + " from sample " + std::to_string(s.from) +
                            " exactly" + (at ? " (differs at " + std::to_string(*at) + ")" : ""));
    }
    return ok;
}

void check_offline(juce::VST3PluginFormat& format, const juce::PluginDescription& d) {
    const Script cold = script_for(3, 2);  // Cold 808, beat 2
    PlayHead head;
    auto first = offline_instance(format, d, head);
    if (!check(first != nullptr, "offline instance created")) return;
    const auto started = std::chrono::steady_clock::now();
    // Kept for the whole function: the later runs with the same script are compared with this
    // recording sample by sample.
    const Recording rec = play_offline(*first, head, cold);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("     offline: %.2f s of audio in %.2f s, first loop's render included\n",
                double(OFFLINE_LENGTH) / RATE, seconds);
    bool first_block_sounds = false;
    for (size_t i = 0; i < size_t(BLOCK) && i < rec.size(); ++i) first_block_sounds = first_block_sounds || rec[i][0] != 0.0f;
    check(first_block_sounds, "offline: the first block already sounds");
    exact(rec, cold, "offline from a fresh instance");
    // The instance is gone before the next one is made, so the second run starts from a fresh
    // instance too.
    first->releaseResources();
    first.reset();

    PlayHead again_head;
    auto again = offline_instance(format, d, again_head);
    if (again != nullptr) {
        check(play_offline(*again, again_head, cold) == rec, "two offline runs of the same automation are identical");
        again->releaseResources();
    }

    // Two instances at once, each on its own thread, sharing the plug-in's worker.
    const Script stadium = script_for(2, 77);
    PlayHead head_a, head_b;
    auto a = offline_instance(format, d, head_a);
    auto b = offline_instance(format, d, head_b);
    if (!check(a != nullptr && b != nullptr, "two offline instances created")) return;
    // Each thread has its own instance, play head and recording, and the recordings are read only
    // after both joins. What the two still share is inside the plug-in.
    Recording rec_a, rec_b;
    std::thread ta([&] { rec_a = play_offline(*a, head_a, cold); });
    std::thread tb([&] { rec_b = play_offline(*b, head_b, stadium); });
    ta.join();
    tb.join();
    check(rec_a == rec, "two instances at once: the first equals the lone run");
    exact(rec_b, stadium, "two instances at once, the second");
    a->releaseResources();
    b->releaseResources();
}

struct ComponentFinder final : juce::ExtensionsVisitor {
    // Stays null if the instance is not a VST3 client, which run() checks. The pointer is borrowed
    // and valid only while the instance exists.
    Vst::IComponent* component = nullptr;
    void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
};

int run(const juce::String& bundle) {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (!check(types.size() == 1, "the bundle lists one plug-in")) return 1;
    check_description(*types[0]);
    // Uses instances of its own and comes before the main one is created, so its first run also
    // meets the plug-in before any other playback in this process.
    check_offline(format, *types[0]);

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin = format.createInstanceFromDescription(*types[0], RATE, BLOCK, error);
    if (!check(plugin != nullptr, "instance created " + error.toStdString())) return 1;

    ComponentFinder finder;
    plugin->getExtensions(finder);
    if (!check(finder.component != nullptr, "IComponent reached through the VST3 extensions")) return 1;

    check_parameters(*plugin);
    check_buses(*plugin, finder.component);

    // Without a play head the plug-in has no transport to follow, so in the note test the held key
    // alone starts the playback.
    plugin->setPlayHead(nullptr);
    plugin->prepareToPlay(RATE, BLOCK);
    check_state(*plugin, finder.component);

    Host host(*plugin);
    check_note_playback(*plugin, host);
    PlayHead head;
    plugin->setPlayHead(&head);
    check_transport_playback(*plugin, host, head);
    // Relies on what the transport test leaves: the loop for sound 2, beat 77 at 120 bpm is
    // already playing, and all buses are on. A loop that arrived late would miss its first notes.
    check_note_output(*plugin, host, head);

    plugin->releaseResources();
    // Destroyed here by hand, because the play head was declared later and would otherwise go out
    // of scope while the instance still points to it.
    plugin.reset();
    std::printf("%s\n", failures == 0 ? "all host checks passed" : "host checks FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korva_host_test <path to Korva-Lu.vst3>\n");
        // Wrong usage has its own exit code, apart from the 1 that stands for a failed check.
        return 2;
    }
    // Sets up JUCE's message manager, which check_state runs directly. It must outlive run(), so
    // that every instance is destroyed before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI juce_runtime;
    return run(juce::String::fromUTF8(argv[1]));
}
