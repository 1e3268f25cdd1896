// Korva-Lu.clap playing: the core's loop sample for sample in real time and
// offline, a Beat number change heard from its sample, and the same output,
// notes and saved state as the VST3 build for the same host input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "clap_host.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "korva/subnormal.hpp"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "test_stream.hpp"

namespace korva::clap::testing {
namespace {

namespace vst = Steinberg::Vst;

constexpr double RATE = 8000.0;
constexpr uint32_t BLOCK = 512;
constexpr double TEMPO = 120.0;
constexpr abi::Id STYLE = 109627663, BEAT = 3019702, DRUMS = 95864205, MUSIC = 104263205, KEY = 106079;

struct Reference {
    korva::Stems stems;
    uint64_t frames = 0;
};

// The loop the plug-in must play: the core's loop at the host tempo, scaled to its mix peak.
Reference reference_loop(uint64_t style, uint32_t beat) {
    korva::RenderedLoop loop = korva::make(korva::builtin_bank(), style, beat, float(TEMPO), float(RATE));
    korva::scale_to_mix_peak(loop.stems);
    return {std::move(loop.stems), loop.frames};
}

// Samples of the recording in [from, to) that differ from `loop` faded in
// from silence at `from`, at song position = recording index, gains 1,
// computed as the engine computes them (a fading sample below the smallest
// normal float is written as zero).
size_t mismatches(const Recording& rec, size_t from, size_t to, const Reference& loop, const char* what = nullptr) {
    const float step = 1.0f / (float(RATE) * 0.005f);
    float fade = 0.0f;
    size_t wrong = 0;
    for (size_t i = from; i < to && i < rec.size(); ++i) {
        fade = std::min(fade + step, 1.0f);
        const uint64_t f = i % loop.frames;
        Frame want{};
        for (size_t k = 0; k < 4; ++k) {
            const float a = 1.0f * fade;
            for (size_t side = 0; side < 2; ++side) {
                const float v = flush_subnormal(loop.stems[k][2 * f + side] * a);
                want[side] += v;
                want[2 + 2 * k + side] = v;
            }
        }
        want[0] = flush_subnormal(want[0]);
        want[1] = flush_subnormal(want[1]);
        if (rec[i] != want) {
            if (what != nullptr && wrong < 5) ADD_FAILURE() << what << ": differs at sample " << i;
            ++wrong;
            if (what == nullptr) break;
        }
    }
    return wrong;
}

void expect_loop(const Recording& rec, size_t from, size_t to, const Reference& loop, const char* what) {
    EXPECT_EQ(mismatches(rec, from, to, loop, what), 0u) << what;
}

bool silent(const Recording& rec, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        for (float v : rec[i])
            if (v != 0.0f) return false;
    return true;
}

void select_offline(const Instance& p) {
    const auto* render = p.ext<abi::PluginRender>(abi::EXT_RENDER);
    ASSERT_TRUE(render->set(p.get(), abi::RENDER_OFFLINE));
}

// Real time: once the loop has come from the background it plays the core's
// loop at the song position, every sample of every output, through the
// loop's end and round again.
class ClapPlays : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ClapPlays, TheCoreLoopInRealTime) {
    const uint64_t style = GetParam();
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    InputList set;
    set.param(0, STYLE, double(style));
    p.params()->flush(p.get(), set.list(), nullptr);
    ASSERT_TRUE(p.activate(RATE, BLOCK));
    const Reference loop = reference_loop(style, 1);

    Player play(p, RATE, BLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (silent(play.rec, 0, play.rec.size()) && std::chrono::steady_clock::now() < deadline) {
        play.block();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(silent(play.rec, 0, play.rec.size())) << "no loop arrived";
    // The loop takes over at a block's first sample, silent until then (its
    // first frames may be silent too).
    std::optional<size_t> start;
    for (size_t s = 0; s < play.rec.size() && !start; s += BLOCK)
        if (mismatches(play.rec, s, play.rec.size(), loop) == 0) start = s;
    ASSERT_TRUE(start) << "no block start from which the loop plays";
    EXPECT_TRUE(silent(play.rec, 0, *start));
    while (play.rec.size() < *start + loop.frames + 4 * BLOCK) play.block();
    expect_loop(play.rec, *start, play.rec.size(), loop, "real time");
}

INSTANTIATE_TEST_SUITE_P(SoulAndIndustrial, ClapPlays, ::testing::Values(0u, 5u));

// Offline the first block already plays the loop from its first sample, and a
// Beat number change by a parameter event inside a block is heard from that
// sample: the old loop up to it, the new one faded in from it.
TEST(ClapOffline, FirstBlockExactAndAChangeHeardFromItsSample) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    select_offline(p);
    ASSERT_TRUE(p.activate(RATE, BLOCK));
    const Reference first = reference_loop(0, 1);
    const Reference second = reference_loop(0, 2);

    Player play(p, RATE, BLOCK);
    play.block();
    expect_loop(play.rec, 0, BLOCK, first, "first block");
    // Past the quarter second that must pass between two requests.
    while (play.rec.size() < 10 * BLOCK) play.block();
    const size_t change = play.rec.size() + 200;
    play.in.param(200, BEAT, 2);
    for (int i = 0; i < 4; ++i) play.block();
    expect_loop(play.rec, 0, change, first, "before the change");
    expect_loop(play.rec, change, play.rec.size(), second, "from the change");
}

// Destroyed while its first loop renders in the background, and right after
// an offline block: the next instance plays as ever.
TEST(ClapLifetime, DestroyWhileRendering) {
    TestHost host;
    for (const bool offline : {false, true}) {
        Instance p(host);
        ASSERT_NE(p.get(), nullptr);
        if (offline) select_offline(p);
        InputList set;
        set.param(0, BEAT, 77);
        p.params()->flush(p.get(), set.list(), nullptr);
        ASSERT_TRUE(p.activate(RATE, BLOCK));
        Player play(p, RATE, BLOCK);
        play.block();
    }
    Instance p(host);
    select_offline(p);
    ASSERT_TRUE(p.activate(RATE, BLOCK));
    Player play(p, RATE, BLOCK);
    play.block();
    expect_loop(play.rec, 0, BLOCK, reference_loop(0, 1), "after the others");
}

// --- the VST3 build beside it ---------------------------------------------------

class Queue final : public vst::IParamValueQueue {
public:
    Queue(vst::ParamID id, int32_t offset, double value) : id_(id), offset_(offset), value_(value) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        return *obj = nullptr, Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 i, Steinberg::int32& offset, vst::ParamValue& value) override {
        if (i != 0) return Steinberg::kInvalidArgument;
        offset = offset_;
        value = value_;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, vst::ParamValue, Steinberg::int32&) override {
        return Steinberg::kNotImplemented;
    }

private:
    vst::ParamID id_;
    int32_t offset_;
    double value_;
};

class Changes final : public vst::IParameterChanges {
public:
    std::vector<Queue> queues;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        return *obj = nullptr, Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 i) override {
        return i >= 0 && i < getParameterCount() ? &queues[size_t(i)] : nullptr;
    }
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID&, Steinberg::int32&) override {
        return nullptr;
    }
};

class Events final : public vst::IEventList {
public:
    std::vector<vst::Event> events;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        return *obj = nullptr, Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 i, vst::Event& e) override {
        if (i < 0 || i >= getEventCount()) return Steinberg::kInvalidArgument;
        e = events[size_t(i)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(vst::Event& e) override { return events.push_back(e), Steinberg::kResultOk; }
};

// A host input of one block, as either build gets it.
struct Step {
    enum Kind { param, key_down_clap, key_down_midi, key_up_clap, key_up_midi, stop, play } kind;
    uint32_t offset = 0;
    abi::Id id = 0;
    double clap_value = 0;  // the CLAP value; the VST3 one is its normalized form
    double vst3_value = 0;
};
using Script = std::vector<std::vector<Step>>;  // per block

struct Played {
    Recording rec;
    std::vector<SentNote> notes;
    uint32_t midi_events = 0, note_events = 0;
};

// `dialects`: the note dialects the host takes.
Played run_clap(const Script& script, bool stereo, uint32_t dialects = abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI) {
    TestHost host;
    host.record.note_dialects = dialects;
    Instance p(host);
    if (stereo) p.ext<abi::PluginAudioPortsConfig>(abi::EXT_AUDIO_PORTS_CONFIG)->select(p.get(), 1);
    select_offline(p);
    EXPECT_TRUE(p.activate(RATE, BLOCK));
    Player play(p, RATE, BLOCK);
    play.ports = stereo ? 1 : 5;
    for (const auto& block : script) {
        for (const Step& s : block) {
            switch (s.kind) {
                case Step::param: play.in.param(s.offset, s.id, s.clap_value); break;
                case Step::key_down_clap: play.in.note(s.offset, true, 60); break;
                case Step::key_up_clap: play.in.note(s.offset, false, 60); break;
                case Step::key_down_midi: play.in.midi(s.offset, 0x90, 62, 100); break;
                case Step::key_up_midi: play.in.midi(s.offset, 0x90, 62, 0); break;  // velocity 0: an end
                case Step::stop: play.playing = false; break;
                case Step::play: play.playing = true; break;
            }
        }
        play.block();
    }
    return {std::move(play.rec), std::move(play.out.notes), play.out.midi_events, play.out.note_events};
}

Played run_vst3(const Script& script, bool stereo) {
    korva::vst3::testing::Instance p;
    vst::SpeakerArrangement arr[5] = {vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo,
                                      vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo};
    const Steinberg::int32 buses = stereo ? 1 : 5;
    EXPECT_EQ(p.processor()->setBusArrangements(nullptr, 0, arr, buses), Steinberg::kResultTrue);
    vst::ProcessSetup setup{vst::kOffline, vst::kSample32, BLOCK, RATE};
    EXPECT_EQ(p.processor()->setupProcessing(setup), Steinberg::kResultOk);
    EXPECT_EQ(p.component()->setActive(true), Steinberg::kResultOk);
    EXPECT_EQ(p.processor()->setProcessing(true), Steinberg::kResultOk);

    std::vector<std::vector<float>> channels(CHANNELS, std::vector<float>(BLOCK));
    std::vector<float*> pointers(CHANNELS);
    for (size_t i = 0; i < CHANNELS; ++i) pointers[i] = channels[i].data();
    vst::AudioBusBuffers outputs[5];
    for (size_t b = 0; b < 5; ++b) {
        outputs[b].numChannels = 2;
        outputs[b].channelBuffers32 = &pointers[2 * b];
    }
    vst::ProcessContext context{};
    context.sampleRate = RATE;
    context.tempo = TEMPO;
    bool playing = true;
    Played run;
    for (const auto& block : script) {
        Changes changes;
        Events in, out;
        for (const Step& s : block) {
            vst::Event e{};
            e.sampleOffset = static_cast<Steinberg::int32>(s.offset);
            switch (s.kind) {
                case Step::param: changes.queues.emplace_back(s.id, s.offset, s.vst3_value); break;
                case Step::key_down_clap:
                case Step::key_down_midi:
                    e.type = vst::Event::kNoteOnEvent;
                    e.noteOn = {0, int16_t(s.kind == Step::key_down_clap ? 60 : 62), 0.0f, 0.8f, 0, -1};
                    in.events.push_back(e);
                    break;
                case Step::key_up_clap:
                case Step::key_up_midi:
                    e.type = vst::Event::kNoteOffEvent;
                    e.noteOff = {0, int16_t(s.kind == Step::key_up_clap ? 60 : 62), 0.0f, -1, 0.0f};
                    in.events.push_back(e);
                    break;
                case Step::stop: playing = false; break;
                case Step::play: playing = true; break;
            }
        }
        context.state = vst::ProcessContext::kTempoValid | (playing ? vst::ProcessContext::kPlaying : 0);
        vst::ProcessData data;
        data.processMode = vst::kOffline;
        data.numSamples = BLOCK;
        data.numOutputs = buses;
        data.outputs = outputs;
        data.processContext = &context;
        data.inputParameterChanges = &changes;
        data.inputEvents = &in;
        data.outputEvents = &out;
        EXPECT_EQ(p.processor()->process(data), Steinberg::kResultOk);
        for (const vst::Event& e : out.events) {
            const bool on = e.type == vst::Event::kNoteOnEvent;
            run.notes.push_back({run.rec.size() + uint64_t(e.sampleOffset), on, on ? e.noteOn.channel : e.noteOff.channel,
                                 on ? e.noteOn.pitch : e.noteOff.pitch,
                                 on ? int(std::lround(e.noteOn.velocity * 127.0f)) : 0});
        }
        for (uint32_t i = 0; i < BLOCK; ++i) {
            Frame f{};
            for (size_t c = 0; c < size_t(2 * buses); ++c) f[c] = channels[c][i];
            run.rec.push_back(f);
        }
        if (playing) context.projectTimeSamples += BLOCK;
    }
    p.component()->setActive(false);
    return run;
}

void expect_same(const Played& clap, const Played& vst3) {
    ASSERT_EQ(clap.rec.size(), vst3.rec.size());
    size_t wrong = 0;
    for (size_t i = 0; i < clap.rec.size(); ++i)
        if (clap.rec[i] != vst3.rec[i] && wrong++ < 5) ADD_FAILURE() << "the outputs differ at sample " << i;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(clap.notes, vst3.notes);
}

// One whole loop of Soul School, beat 1, as an export: the same samples on
// all ten outputs and the same notes on "Notes Out" as the VST3 build.
TEST(ClapBesideVst3, OneLoopOfNotesAndSound) {
    const Reference loop = reference_loop(0, 1);
    Script script((loop.frames + BLOCK - 1) / BLOCK + 2);
    const Played clap = run_clap(script, false);
    const Played vst3 = run_vst3(script, false);
    expect_same(clap, vst3);
    expect_loop(clap.rec, 0, clap.rec.size(), loop, "the loop");
    const size_t ons = size_t(std::count_if(clap.notes.begin(), clap.notes.end(), [](const SentNote& n) { return n.on; }));
    EXPECT_GT(ons, 100u) << "a loop's worth of notes";
    EXPECT_EQ(clap.note_events, 0u) << "MIDI to a host that takes it";
    // A host that takes CLAP note events alone gets the same notes as those.
    const Played clap_notes = run_clap(script, false, abi::NOTE_DIALECT_CLAP);
    EXPECT_EQ(clap_notes.notes, vst3.notes);
    EXPECT_EQ(clap_notes.midi_events, 0u);
}

// Parameter events cut blocks at their samples, transport stops, and keys in
// both CLAP dialects: the same as the VST3 build with both layouts.
TEST(ClapBesideVst3, ChangesKeysAndLayouts) {
    Script script(90);
    script[2] = {{Step::param, 17, DRUMS, 0.5, 0.5}, {Step::param, 400, MUSIC, 0.0, 0.0}};
    script[12] = {{Step::param, 200, BEAT, 2, 1.0 / 9998.0}};
    script[21] = {{Step::param, 100, KEY, 4, 4.0 / 12.0}};
    script[30] = {{Step::param, 0, STYLE, 3, 0.5}, {Step::param, 511, DRUMS, 0.88223519, 0.88223519}};
    script[40] = {{Step::stop}};
    script[45] = {{Step::key_down_clap, 10}};
    script[50] = {{Step::key_down_midi, 300}, {Step::key_up_clap, 301}};
    script[60] = {{Step::key_up_midi, 5}};
    script[70] = {{Step::key_down_midi, 0}, {Step::play}};
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mix and stems");
        const Played clap = run_clap(script, stereo);
        expect_same(clap, run_vst3(script, stereo));
        EXPECT_FALSE(silent(clap.rec, 45 * BLOCK, 50 * BLOCK)) << "a held key plays the loop";
        EXPECT_TRUE(silent(clap.rec, 62 * BLOCK, 70 * BLOCK)) << "the last key up silences it";
    }
}

// A state the VST3 build wrote loads in the CLAP build, which writes the same
// bytes back, and the other way round.
TEST(ClapBesideVst3, StatesReadEachOther) {
    korva::vst3::testing::Instance vst3;
    vst3.controller()->setParamNormalized(STYLE, 5.0 / (korva::STYLE_COUNT - 1));
    vst3.controller()->setParamNormalized(BEAT, 4320.0 / 9998.0);
    vst3.controller()->setParamNormalized(DRUMS, 0.5);
    vst3.controller()->setParamNormalized(MUSIC, 0.0);
    korva::vst3::testing::MemoryStream written;
    ASSERT_EQ(vst3.component()->getState(&written), Steinberg::kResultOk);

    TestHost host;
    Instance clap(host);
    ASSERT_NE(clap.get(), nullptr);
    ASSERT_TRUE(clap.load(written.bytes));
    EXPECT_EQ(clap.save(), written.bytes);
    const struct {
        abi::Id id;
        double value;
    } expected[] = {{STYLE, 5}, {BEAT, 4321}, {DRUMS, vst3.controller()->getParamNormalized(DRUMS)}, {MUSIC, 0.0}};
    for (const auto& e : expected) {
        double v = -1;
        ASSERT_TRUE(clap.params()->get_value(clap.get(), e.id, &v));
        EXPECT_FLOAT_EQ(float(v), float(e.value)) << e.id;
    }

    InputList in;
    in.param(0, BEAT, 17);
    clap.params()->flush(clap.get(), in.list(), nullptr);
    const std::string from_clap = clap.save();
    korva::vst3::testing::Instance other;
    korva::vst3::testing::MemoryStream read(from_clap);
    ASSERT_EQ(other.component()->setState(&read), Steinberg::kResultOk);
    korva::vst3::testing::MemoryStream again;
    ASSERT_EQ(other.component()->getState(&again), Steinberg::kResultOk);
    EXPECT_EQ(again.bytes, from_clap);
}

}  // namespace
}  // namespace korva::clap::testing
