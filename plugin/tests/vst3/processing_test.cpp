// The VST3 layer around the engine: setup limits, blocks cut at parameter
// changes, parameter flushes, layouts and missing buffers, a restore while
// audio runs, and offline processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "test_stream.hpp"

namespace korva::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr uint32_t DRUMS_ID = 95864205, BASS_ID = 3016415, BEAT_ID = 3019702;
constexpr int32 BLOCK = 256;

class Queue final : public IParamValueQueue {
public:
    Queue(ParamID id, std::vector<std::pair<int32, double>> points) : id_(id), points_(std::move(points)) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult PLUGIN_API getPoint(int32 i, int32& offset, ParamValue& value) override {
        if (i < 0 || i >= getPointCount()) return kInvalidArgument;
        offset = points_[size_t(i)].first;
        value = points_[size_t(i)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kNotImplemented; }

private:
    ParamID id_;
    std::vector<std::pair<int32, double>> points_;
};

class Changes final : public IParameterChanges {
public:
    std::vector<Queue> queues;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 i) override {
        return i >= 0 && i < getParameterCount() ? &queues[size_t(i)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
};

class Events final : public IEventList {
public:
    std::vector<Event> events;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 i, Event& e) override {
        if (i < 0 || i >= getEventCount()) return kInvalidArgument;
        e = events[size_t(i)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override { return events.push_back(e), kResultOk; }
};

// One instance set up at 8000 Hz with the five stereo outputs, a transport
// and a way to wait for the first loop.
struct Rig {
    testing::Instance p;
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(10, std::vector<float>(BLOCK));
    std::vector<float*> pointers = std::vector<float*>(10);
    AudioBusBuffers outputs[5];
    ProcessContext context{};
    ProcessData data;

    explicit Rig(int32 mode = kRealtime) {
        for (size_t i = 0; i < 10; ++i) pointers[i] = channels[i].data();
        for (int b = 0; b < 5; ++b) {
            outputs[b].numChannels = 2;
            outputs[b].channelBuffers32 = &pointers[size_t(2 * b)];
        }
        context.sampleRate = 8000.0;
        context.state = ProcessContext::kPlaying;
        data.numSamples = BLOCK;
        data.numOutputs = 5;
        data.outputs = outputs;
        data.processContext = &context;
        ProcessSetup setup{mode, kSample32, BLOCK, 8000.0};
        EXPECT_EQ(p.processor()->setupProcessing(setup), kResultOk);
        EXPECT_EQ(p.component()->setActive(true), kResultOk);
    }
    ~Rig() { p.component()->setActive(false); }

    void run(IParameterChanges* changes = nullptr) {
        data.inputParameterChanges = changes;
        EXPECT_EQ(p.processor()->process(data), kResultOk);
        context.projectTimeSamples += data.numSamples;
        data.inputParameterChanges = nullptr;
    }
    // Plays until the loop for the current settings sounds at full level.
    const plugin::PreparedLoop& wait_for_loop() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            run();
            const plugin::PreparedLoop* loop = p->engine().current_loop();
            if (loop != nullptr && loop->key == p->engine().last_request() && p->engine().fade() == 1.0f) return *loop;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no loop arrived";
                static plugin::PreparedLoop none;
                return none;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Loop frame at sample i of the block just played.
    uint64_t frame(const plugin::PreparedLoop& loop, int32 i) const {
        return uint64_t(context.projectTimeSamples - BLOCK + i) % loop.frames;
    }
};

TEST(Vst3Setup, SampleRateLimits) {
    const struct {
        double rate;
        bool accepted;
    } cases[] = {{7999.9, false}, {8000.0, true},       {44100.0, true}, {384000.0, true},
                 {384000.1, false}, {1234567.8, false}, {0.0, false},    {std::nan(""), false}};
    for (const auto& c : cases) {
        testing::Instance p;
        ProcessSetup setup{kRealtime, kSample32, BLOCK, c.rate};
        EXPECT_EQ(p.processor()->setupProcessing(setup) == kResultOk, c.accepted) << c.rate;
    }
}

// A change at offset 100 cuts the block: the samples before it keep the old
// gain, the ramp starts at sample 100, and the loop position runs straight on.
TEST(Vst3Processing, BlocksAreCutAtParameterChanges) {
    Rig rig;
    const plugin::PreparedLoop& loop = rig.wait_for_loop();
    ASSERT_GT(loop.frames, 0u);
    Changes changes;
    changes.queues.emplace_back(DRUMS_ID, std::vector<std::pair<int32, double>>{{100, 0.0}});
    changes.queues.emplace_back(BASS_ID, std::vector<std::pair<int32, double>>{{200, 0.0}, {220, 0.0}});
    rig.run(&changes);
    const float ramp_step = (0.0f - 1.0f) / 160.0f;  // 20 ms at 8000 Hz
    for (int32 i = 0; i < BLOCK; ++i) {
        const uint64_t f = rig.frame(loop, i);
        const float drums_gain = i < 100 ? 1.0f : 1.0f + ramp_step * float(i - 99);
        EXPECT_NEAR(rig.channels[2][size_t(i)], loop.stems[0][2 * f] * drums_gain, 1e-6f) << i;
        const float bass_gain = i < 200 ? 1.0f : 1.0f + ramp_step * float(i - 199);
        EXPECT_NEAR(rig.channels[4][size_t(i)], loop.stems[1][2 * f] * bass_gain, 1e-6f) << i;
        // Music is untouched: exactly the loop, frame after frame.
        ASSERT_EQ(rig.channels[6][size_t(i)], loop.stems[2][2 * f]) << i;
    }
    EXPECT_EQ(rig.p.controller()->getParamNormalized(DRUMS_ID), 0.0);
}

TEST(Vst3Processing, ParameterFlushesApplyTheirChanges) {
    Rig rig;
    Changes changes;
    changes.queues.emplace_back(BEAT_ID, std::vector<std::pair<int32, double>>{{0, 0.5}, {5000, 1.0}});
    rig.data.numSamples = 0;
    rig.data.numOutputs = 0;
    rig.data.outputs = nullptr;
    rig.run(&changes);
    EXPECT_EQ(rig.p->state_values()[plugin::ParamIndex::beat], 9999.0f);
}

TEST(Vst3Processing, StereoOnlyLayoutCarriesTheMix) {
    Rig rig;
    const plugin::PreparedLoop& loop = rig.wait_for_loop();
    rig.p.component()->setActive(false);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ASSERT_EQ(rig.p.processor()->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    rig.p.component()->setActive(true);
    rig.data.numOutputs = 1;
    for (int b = 0; b < 4; ++b) rig.run();  // past the fade-in
    for (int32 i = 0; i < BLOCK; ++i) {
        const uint64_t f = rig.frame(loop, i);
        const float mix = ((loop.stems[0][2 * f] + loop.stems[1][2 * f]) + loop.stems[2][2 * f]) + loop.stems[3][2 * f];
        ASSERT_NEAR(rig.channels[0][size_t(i)], mix, 1e-6f) << i;
    }
}

// "Notes Out" carries the loop's notes at their samples, through blocks cut
// at parameter changes and blocks without a main output; switched off, it
// carries nothing.
TEST(Vst3Processing, NotesOutCarriesTheLoopsNotes) {
    Rig rig;
    BusInfo info{};
    ASSERT_EQ(rig.p.component()->getBusCount(kEvent, kOutput), 1);
    ASSERT_EQ(rig.p.component()->getBusInfo(kEvent, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 16);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, uint32(BusInfo::kDefaultActive));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), u"Notes Out");

    const plugin::PreparedLoop& loop = rig.wait_for_loop();
    ASSERT_FALSE(loop.note_events.empty());
    Events out;
    rig.data.outputEvents = &out;
    rig.context.projectTimeSamples = 0;
    float* no_channels[2] = {nullptr, nullptr};
    size_t ons = 0;
    for (int64_t block = 0; block * BLOCK < int64_t(loop.frames); ++block) {
        Changes changes;  // every block cut in two pieces
        changes.queues.emplace_back(DRUMS_ID, std::vector<std::pair<int32, double>>{{100, block % 2 ? 0.9 : 0.8}});
        rig.outputs[0].channelBuffers32 = block % 3 == 0 ? no_channels : &rig.pointers[0];
        const int64_t start = rig.context.projectTimeSamples;
        out.events.clear();
        rig.run(&changes);
        for (const Event& e : out.events) {
            ASSERT_TRUE(e.sampleOffset >= 0 && e.sampleOffset < BLOCK) << e.sampleOffset;
            ASSERT_EQ(e.busIndex, 0);
            const uint64_t frame = uint64_t(start + e.sampleOffset) % loop.frames;
            const bool on = e.type == Event::kNoteOnEvent;
            ASSERT_TRUE(on || e.type == Event::kNoteOffEvent);
            const int16 channel = on ? e.noteOn.channel : e.noteOff.channel;
            const int16 key = on ? e.noteOn.pitch : e.noteOff.pitch;
            const bool in_loop = std::any_of(loop.note_events.begin(), loop.note_events.end(), [&](const auto& n) {
                return n.frame == frame && n.on == on && n.channel == channel && n.key == key;
            });
            ASSERT_TRUE(in_loop) << (on ? "on " : "off ") << channel << "/" << key << " at frame " << frame;
            if (on && start + e.sampleOffset < int64_t(loop.frames)) ++ons;
        }
    }
    rig.outputs[0].channelBuffers32 = &rig.pointers[0];
    EXPECT_EQ(ons, size_t(std::count_if(loop.note_events.begin(), loop.note_events.end(),
                                         [](const auto& n) { return n.on; })));

    ASSERT_EQ(rig.p.component()->activateBus(kEvent, kOutput, 0, false), kResultOk);
    out.events.clear();
    rig.context.projectTimeSamples = 0;
    for (int b = 0; b < 100; ++b) rig.run();
    EXPECT_TRUE(out.events.empty());
}

// Buses the host switched off, or handed without buffers, are skipped; a
// missing main output still lets the stems play.
TEST(Vst3Processing, MissingBuffersAreSkipped) {
    Rig rig;
    const plugin::PreparedLoop& loop = rig.wait_for_loop();
    float* no_channels[2] = {nullptr, nullptr};
    rig.outputs[2].channelBuffers32 = no_channels;                      // Bass: null buffers
    ASSERT_EQ(rig.p.component()->activateBus(kAudio, kOutput, 3, false), kResultOk);  // Music: off
    rig.run();
    for (int32 i = 0; i < BLOCK; ++i) {
        const uint64_t f = rig.frame(loop, i);
        const float mix = ((loop.stems[0][2 * f] + loop.stems[1][2 * f]) + loop.stems[2][2 * f]) + loop.stems[3][2 * f];
        ASSERT_NEAR(rig.channels[0][size_t(i)], mix, 1e-6f) << i;
        ASSERT_EQ(rig.channels[6][size_t(i)], 0.0f) << i;
        ASSERT_EQ(rig.channels[8][size_t(i)], loop.stems[3][2 * f]) << i;
    }
    rig.outputs[0].channelBuffers32 = no_channels;  // no main output at all
    rig.run();
    for (int32 i = 0; i < BLOCK; ++i) ASSERT_EQ(rig.channels[2][size_t(i)], loop.stems[0][2 * rig.frame(loop, i)]) << i;
}

// setState runs on the host's main thread while audio runs: it leaves the
// engine alone, and the next block re-initialises and resets it first.
TEST(Vst3Processing, RestoreHandsTheResetToTheAudioThread) {
    Rig rig;
    rig.context.state = 0;  // transport stopped: a held note gates the loop
    Events notes;
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.sampleOffset = 10;
    notes.events.push_back(on);
    rig.data.inputEvents = &notes;
    rig.run();
    rig.data.inputEvents = nullptr;
    rig.wait_for_loop();
    EXPECT_EQ(rig.p->engine().held_notes(), 1u);
    EXPECT_GT(rig.p->engine().position(), 0u);
    const uint64_t position = rig.p->engine().position();
    testing::MemoryStream in(R"({"params":{"beat":5}})");
    ASSERT_EQ(rig.p.component()->setState(&in), kResultOk);
    EXPECT_EQ(rig.p->engine().position(), position);
    rig.data.numSamples = 0;
    rig.run();
    EXPECT_EQ(rig.p->engine().position(), 0u);
    EXPECT_EQ(rig.p->engine().held_notes(), 0u);
    EXPECT_EQ(rig.p->engine().last_request().beat, 5u);
}

// Offline, as the setup or the block says: the first block already plays the
// loop of its request; in real time it does not wait for it.
TEST(Vst3Processing, OfflineSetupOrBlockWaitsForTheLoop) {
    const struct {
        int32 setup, block;
        bool waits;
    } cases[] = {{kRealtime, kRealtime, false}, {kOffline, kRealtime, true}, {kPrefetch, kRealtime, true},
                 {kRealtime, kOffline, true},   {kRealtime, kPrefetch, true}};
    uint32_t beat = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "setup " << c.setup << ", block " << c.block);
        Rig rig(c.setup);
        rig.p->engine().params().at(plugin::ParamIndex::beat).set_plain(static_cast<float>(++beat));  // a loop no earlier case asked for
        rig.data.processMode = c.block;
        rig.run();
        const plugin::PreparedLoop* loop = rig.p->engine().current_loop();
        EXPECT_EQ(loop != nullptr, c.waits);
        if (loop != nullptr) {
            EXPECT_EQ(loop->key.beat, beat);
        }
    }
}

// A Beat number change at a sample inside an offline block: the block is cut
// there and the new loop sounds from that very sample, faded in from silence.
TEST(Vst3Processing, OfflineChangeInsideABlockIsHeardFromItsSample) {
    Rig rig(kOffline);
    for (int b = 0; b < 9; ++b) rig.run();  // past the countdown of the first request
    const std::vector<float> old_drums = rig.p->engine().current_loop()->stems[0];
    const uint64_t old_frames = rig.p->engine().current_loop()->frames;
    Changes changes;
    changes.queues.emplace_back(BEAT_ID, std::vector<std::pair<int32, double>>{{100, 40.0 / 9998.0}});
    rig.run(&changes);
    const plugin::PreparedLoop& loop = *rig.p->engine().current_loop();
    ASSERT_EQ(loop.key.beat, 41u);
    const float step = 1.0f / (8000.0f * 0.005f);
    float fade = 0.0f;
    for (int32 i = 0; i < BLOCK; ++i) {
        const uint64_t at = uint64_t(rig.context.projectTimeSamples - BLOCK + i);
        if (i < 100) {
            ASSERT_EQ(rig.channels[2][size_t(i)], old_drums[2 * (at % old_frames)]) << i;
            continue;
        }
        fade = std::min(fade + step, 1.0f);
        const uint64_t f = at % loop.frames;
        ASSERT_EQ(rig.channels[2][size_t(i)], loop.stems[0][2 * f] * (1.0f * fade)) << i;
        float mix = 0.0f;
        for (size_t k = 0; k < 4; ++k) mix += loop.stems[k][2 * f] * (1.0f * fade);
        ASSERT_EQ(rig.channels[0][size_t(i)], mix) << i;
    }
}

}  // namespace
}  // namespace korva::vst3
